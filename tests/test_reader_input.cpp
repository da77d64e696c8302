// What the readers do with input they cannot take as it stands: a folder in
// place of a file, words longer than any number, and words or lines far
// larger than the memory a reading may take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "readers/cvnreader.h"
#include "tests/cvnrunhelpers.h"

namespace {

const std::string program = CORVANE_BINARY_DIR "/Corvane";

// The program seen through a link in a folder of its own, where the UAI
// result files go.
std::string linkedProgram()
{
    std::string bin = cvntest::makeTempDir();
    EXPECT_EQ(symlink(program.c_str(), (bin + "/Corvane").c_str()), 0);
    return bin + "/Corvane";
}

TEST(ReaderInput, AFolderIsNotAProblemFileForAnyReader)
{
    std::string corvane = linkedProgram();
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.uai", "MARKOV\n1\n2\n1\n1 0\n2 1 2\n");
    std::filesystem::create_directory(dir + "/e.evid");
    struct {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        { { "d.cnf" }, "d.cnf" },
        { { "d.wcnf" }, "d.wcnf" },
        { { "d.qpbo" }, "d.qpbo" },
        { { "d.wcsp" }, "d.wcsp" },
        { { "d.uai" }, "d.uai" },
        { { "d.LG" }, "d.LG" },
        { { "d.pre" }, "d.pre" },
        { { "p.uai", "e.evid" }, "e.evid" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::create_directory(dir + "/" + c.folder);
        cvntest::RunResult r = cvntest::run(corvane, c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open file " + c.folder + "\n");
    }
}

// A word is kept up to the scanner's limit: a number beyond it is refused
// with the reader's own message, the word quoted as kept; a name or a
// comment beyond it is passed over.
TEST(ReaderInput, WordsLongerThanAnyNumber)
{
    const size_t limit = TokenScanner::WORD_LIMIT;
    const std::string digits(limit + 4000, '7');
    const std::string kept(limit, '7');
    const std::string zeros = std::string(limit + 10, '0') + "1";
    std::string dir = cvntest::makeTempDir();
    struct {
        const char* what;
        std::string name, text;
        int status;
        std::string err; // the whole of standard error, or a line of standard output when status is 0
    } cases[] = {
        { "native cost", "c.wcsp", "b 1 2 1 10\n2\n1 0 0 1 0 " + digits + "\n", 1,
            "Error: cost " + kept + " out of range in cost function 0\n" },
        { "native count with leading zeros", "z.wcsp", "b 1 2 1 10\n2\n1 0 0 " + zeros + " 0 1\n", 1,
            "Error: tuple count " + std::string(limit, '0') + " out of range in cost function 0\n" },
        { "native word that is not a number", "w.wcsp", "b 1 2 1 10\n2\n1 0 0 x" + digits + "\n", 1,
            "Error: 'x" + kept.substr(1) + "' is not an integer (tuple count) in cost function 0\n" },
        { "native global parameter", "g.wcsp", "b 3 2 1 10\n2 2 2\n3 0 1 2 -1 salldiff var " + digits + "\n", 1,
            "Error: base cost " + kept + " out of range in cost function 0\n" },
        { "native name", "n.wcsp", std::string(limit + 4000, 'a') + " 1 2 0 10\n2\n", 0,
            "Read 1 variables, with 2 values at most, and 0 cost functions, with maximum arity 0." },
        { "UAI entry", "u.uai", "MARKOV\n1\n2\n1\n1 0\n2 1 " + digits + "\n", 1,
            "Error: '" + kept.substr(0, 40) + "' is not a number (entry of the table of function 0) in u.uai\n" },
        { "CNF literal", "l.cnf", "p cnf 1 1\n" + digits + " 0\n", 1,
            "Error: literal " + kept + " out of range in clause 0 of l.cnf\n" },
        { "CNF comment", "m.cnf", "c " + digits + " x\np cnf 1 1\n1 0\n", 0,
            "c Read 1 variables, with 2 values at most, and 1 clauses, with maximum arity 1." },
        { "QPBO weight", "q.qpbo", "2 1\n1 2 0." + digits + "\n", 1,
            "Error: '0." + kept.substr(2) + "' is not a number (weight) in entry 0 of q.qpbo\n" },
    };
    std::string corvane = linkedProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvntest::writeFile(dir + "/" + c.name, c.text);
        cvntest::RunResult r = cvntest::run(corvane, { c.name }, dir);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            std::vector<std::string> out = cvntest::lines(r.out);
            EXPECT_NE(std::find(out.begin(), out.end(), c.err), out.end()) << r.out;
        } else
            EXPECT_EQ(r.err, c.err);
    }
}

// Writes `before`, then `count` copies of `fill`, then `after`, a chunk at
// a time.
void writeBomb(const std::string& path, const std::string& before, char fill, size_t count, const std::string& after)
{
    std::ofstream out(path, std::ios::binary);
    out << before;
    const std::string chunk(1 << 20, fill);
    for (size_t left = count; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
    out << after;
}

// A number, a name and a comment line of 160 MB each: the run ends as it
// does for a short one, in memory far below the size of the word.
TEST(ReaderInput, HugeWordsAndLinesTakeLittleMemory)
{
    const size_t size = 160u << 20;
    const long limitKilobytes = 100 << 10;
    std::string dir = cvntest::makeTempDir();
    struct {
        std::string name, before;
        char fill;
        std::string after;
        int status;
        std::string line; // begins a line of standard error when status is 1, else of standard output
    } cases[] = {
        { "digits.wcsp", "b 1 2 1 10\n2\n1 0 0 1 0 ", '7', "\n", 1,
            "Error: cost " + std::string(TokenScanner::WORD_LIMIT, '7') + " out of range in cost function 0" },
        { "name.wcsp", "", 'a', " 1 2 0 10\n2\n", 0, "Optimum: 0 in 0 backtracks and 0 nodes" },
        { "comment.cnf", "c ", 'x', "\np cnf 1 1\n1 0\n", 0, "Optimum: 0 in 0 backtracks and 0 nodes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        writeBomb(path, c.before, c.fill, size, c.after);
        cvntest::RunResult r = cvntest::run(program, { c.name }, dir);
        std::filesystem::remove(path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_LT(r.peakKilobytes, limitKilobytes);
        std::vector<std::string> got = cvntest::lines(c.status == 0 ? r.out : r.err);
        auto begins = [&c](const std::string& line) { return line.rfind(c.line, 0) == 0; };
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), begins)) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
    }
}

// The scanner's own rules, on a stream that another reader goes on reading.
TEST(ReaderInput, ScannerCutsPutsBackAndSharesItsStream)
{
    std::string longWord(TokenScanner::WORD_LIMIT + 5, 'k');
    std::istringstream stream("  one\ttwo\n c rest of line\n" + longWord + " 42 last");
    TokenScanner in(*stream.rdbuf());
    std::string w;
    ASSERT_TRUE(in.word(w));
    EXPECT_EQ(w, "one");
    ASSERT_TRUE(in.onThisLine());
    ASSERT_TRUE(in.word(w));
    EXPECT_EQ(w, "two");
    in.putBack(w);
    ASSERT_TRUE(in.more());
    EXPECT_EQ(in.next(), 't');
    ASSERT_TRUE(in.word(w));
    EXPECT_EQ(w, "two");
    EXPECT_FALSE(in.onThisLine());
    ASSERT_TRUE(in.more());
    EXPECT_EQ(in.next(), 'c');
    in.skipLine();
    ASSERT_TRUE(in.word(w));
    EXPECT_TRUE(in.cut());
    EXPECT_EQ(w, longWord.substr(0, TokenScanner::WORD_LIMIT));
    in.skipRest();
    int n = 0;
    EXPECT_TRUE(stream >> n);
    EXPECT_EQ(n, 42);
    ASSERT_TRUE(in.word(w));
    EXPECT_FALSE(in.cut());
    EXPECT_EQ(w, "last");
    EXPECT_FALSE(in.more());
    EXPECT_FALSE(in.word(w));
}

} // namespace
