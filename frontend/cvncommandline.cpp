// The option table and the effect of every option.
#include "frontend/cvncommandline.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <type_traits>

// Applies the command line to the program's settings. parseOptions takes options one by one from
// the parser, applyCommand finds the option's id in a table of effects, and the function found
// there writes members of Corvane or fields of RunSettings. The ids, the parser's option table and
// the effect table are all expanded from core/cvnoptions.def, which keeps them in step. Effects
// run in command-line order and some read what earlier ones left, so swapping two options can
// change the result. An effect ends the run by changing the status in its OptionCall.
const std::string Karvi_cmd = "0 1 3 idwa 100000 cv v 0 200 1 0 0";

namespace {

// Synonyms share an id; the ids only select the effect.
enum OptionId {
// Without an explicit number an id is one more than the id before it; CVN_COMMAND_ID sets a
// number, and counting goes on from there.
#define CVN_COMMAND(name, text, kind, effect) OPT_##name,
#define CVN_COMMAND_ID(name, id, text, kind, effect) OPT_##name = id,
#include "core/cvnoptions.def"
};

} // namespace

// Synonyms get rows of their own, so several rows can carry one id. The last row's null text is
// the end mark that loops over the table rely on.
const OptionRecord g_rgOptions[] = {
#define CVN_COMMAND(name, text, kind, effect) { OPT_##name, text, kind },
#define CVN_SYNONYM(name, text, kind) { OPT_##name, text, kind },
#include "core/cvnoptions.def"
    { -1, nullptr, ARG_NONE }
};

namespace {

// What an effect sees of the option being applied.
struct OptionCall {
    // The parser is passed along so that an effect can take further words itself, as
    // listFrequencies does.
    OptionParser& parser;
    RunSettings& run;
    const char* value; // null: given without a value
    // Starts as RUN_GOES_ON, which has to differ from the real end statuses 0, 1 and 255 used
    // here.
    int status; // set to end the run with that status
};

bool debugging() { return Corvane::debug != 0; }

// Decimal integer of a value; a word that is not a number reads as 0, and a
// number out of range is held at the nearest bound.
long long readLong(const char* text)
{
    // A missing value also reads as 0, so an effect that treats "no value" and "0" differently has
    // to test the pointer itself. Trailing text is ignored: "12abc" reads as 12.
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

int readInt(const char* text)
{
    // Read wide first, then narrowed: 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    long long n = readLong(text);
    return n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : int(n));
}

float readFloat(const char* text)
{
    float x = 0;
    // sscanf returns 0 or EOF when no number is found, and both end up as 0.
    if (text && std::sscanf(text, "%f", &x) != 1)
        x = 0;
    return x;
}

// Corvane keeps these two file names as plain pointers; their texts live
// here for the whole run.
std::string writeSolutionText;
std::string varOrderText;

} // namespace

void setWriteSolutionFile(const std::string& name)
{
    writeSolutionText = name;
    // Taken again after each assignment, since assigning a longer name can move the text and leave
    // the earlier pointer dangling.
    Corvane::writeSolution = &writeSolutionText[0];
}

void setVarOrderFile(const std::string& name)
{
    varOrderText = name;
    Corvane::varOrder = &varOrderText[0];
}

namespace {

void echo(const char* line)
{
    // A null line lets an option stay silent. Since the debug level is tested at the moment of the
    // call, a debug option makes only itself and the options after it echo.
    if (line && debugging())
        std::cout << line << std::endl;
}

template <typename T>
void echo(const char* text, const T& x, const char* tail = "")
{
    if (text && debugging())
        std::cout << text << x << tail << std::endl;
}

const char* defaultTail(const OptionCall& c) { return c.value ? "" : " (default value) "; }

void help(OptionCall& c)
{
    help_msg(c.parser.commandPath());
    c.status = 0;
}

void changeExtension(OptionCall& c)
{
    // The key comes from the option's own text, so that an abbreviation
    // such as "--wcsp_e" changes the same extension.
    std::string key;
    // The id finds the full text even when an abbreviation was typed; + 2 skips the leading
    // dashes. The loop doesn't stop at the first match, so among rows sharing the id the last one
    // gives the key.
    for (const OptionRecord* record = g_rgOptions; record->text; ++record)
        if (record->id == c.parser.optionId())
            key = record->text + 2;
    if (debugging())
        std::cout << "Old extension " << c.run.extension(key) << " --> ";
    c.run.setExtension(key, c.value);
    if (debugging())
        std::cout << " New extension " << c.run.extension(key) << std::endl;
}

void debug(OptionCall& c)
{
    Corvane::debug = c.value ? readInt(c.value) : 1;
    if (Corvane::debug != 0)
        std::cout << "debug level = " << Corvane::debug << std::endl;
}

void dump(OptionCall& c)
{
    // Only a level of 0 is raised, so a level 2 set earlier survives a later dump option that has
    // no value or just names a file.
    if (Corvane::dumpWCSP == 0)
        Corvane::dumpWCSP = 1;
    if (c.value) {
        // Only the exact texts "1" and "2" are levels; anything else, "3" included, is a file
        // name.
        if (!std::strcmp(c.value, "1") || !std::strcmp(c.value, "2"))
            Corvane::dumpWCSP = c.value[0] - '0';
        else
            Corvane::problemsaved_filename = c.value;
    }
    echo(Corvane::dumpWCSP < 2 ? "original problem dump in problem.wcsp (see also Graphviz and degree distribution)"
                               : "dump after preprocessing in problem.wcsp (see also Graphviz and degree distribution)");
}

// The number of a value, read at the width of the member it is for.
template <typename T>
long long readNumber(const char* text)
{
    return std::is_same<T, int>::value ? readInt(text) : readLong(text);
}

template <typename T>
void setNumber(T& member, const char* text)
{
    // An int member given 3000000000 gets 2147483647, while a long long member gets the full
    // number.
    member = T(readNumber<T>(text));
}

// The many options that set a number member to their value when it is at
// least the lowest accepted value, and otherwise leave it.
template <typename T>
void setAtLeast(T& member, const char* text, long long lowest)
{
    // A missing or non-numeric value counts as 0 here: it is stored when lowest is 0 and ignored
    // when lowest is 1.
    long long n = readNumber<T>(text);
    if (n >= lowest)
        member = T(n);
}

void search(OptionCall& c)
{
    int mode = readInt(c.value);
    Corvane::btdMode = mode < 0 ? 0 : mode;
    echo("Search Method used =  ", c.value);
}






void certificate(OptionCall& c)
{
    if (c.value) {
        c.run.partialAssignment = c.value;
        echo("partial assignment to be checked ...", c.value);
    } else {
        c.run.certificateFile = "sol";
        echo("certificate of solution read in file: ./", "sol");
    }
    // Set in both cases; which of the two fields was filled tells an assignment given inline from
    // one to be read from a file.
    c.run.certificateGiven = true;
}

void varOrder(OptionCall& c)
{
    // A negative number selects a heuristic, so "-3" stores 3; other texts read as 0 or more and
    // are taken as a file name.
    int n = readInt(c.value);
    if (n < 0) {
        Corvane::varOrder = nullptr;
        // INT_MIN has no positive counterpart in an int, so negating it would overflow; INT_MAX is
        // used instead.
        Corvane::varOrderHeuristic = n == INT_MIN ? INT_MAX : -n;
    } else {
        setVarOrderFile(c.value);
        echo("variable order read from file ", c.value);
    }
}

void save(OptionCall& c)
{
    Corvane::problemsaved_filename = c.value;
    echo("saved problem into file ", c.value);
}

void writeSolution(OptionCall& c)
{
    const char* v = c.value;
    // These three texts select a correction mode and are not file names, so the solution then goes
    // to the default "sol".
    if (v && (!std::strcmp(v, "0") || !std::strcmp(v, "1") || !std::strcmp(v, "2"))) {
        Corvane::pedigreeCorrectionMode = v[0] - '0';
        v = nullptr;
    }
    setWriteSolutionFile(v ? v : "sol");
}

void pedigreePenalty(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::pedigreePenalty = n > 0 ? n : 1;
}

void approximateCounting(OptionCall&)
{
    Corvane::approximateCountingBTD = true;
    Corvane::allSolutions = true;
    // Replaces a mode chosen by an earlier search option; a later one replaces this in turn.
    Corvane::btdMode = 1;
}

void lastConflict(OptionCall&)
{
    Corvane::binaryBranching = true;
    Corvane::lastConflict = true;
}

void dichotomic(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        // A number below 1 keeps the current setting, and the line printed next shows the one in
        // force, whatever the debug level.
        if (n > 0)
            Corvane::dichotomicBranching = n;
        std::cout << "dichotomicBranching=" << Corvane::dichotomicBranching << std::endl;
    } else
        Corvane::dichotomicBranching = 1;
}

void weightedDegree(OptionCall& c)
{
    int n = readInt(c.value);
    if (c.value && n >= 1)
        Corvane::weightedDegree = n;
}

void weightedDegreeOff(OptionCall&)
{
    Corvane::weightedDegree = 0;
    // Cleared together with the degree, because a nonzero tightness calls for a nonzero degree. A
    // tightness option given after this one switches the degree on again.
    Corvane::weightedTightness = 0;
    echo("Corvane::weightedDegree = false");
}

void weightedTightness(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        if (n >= 0)
            Corvane::weightedTightness = n;
    } else
        Corvane::weightedTightness = 2;
    // Tightness is kept paired with a weighted degree: one already set, say 50, stays, and only 0
    // becomes 10000.
    if (Corvane::weightedTightness != 0 && Corvane::weightedDegree == 0)
        Corvane::weightedDegree = 10000;
}

void elimDegree(OptionCall& c)
{
    if (!c.value)
        return;
    int n = readInt(c.value);
    if (n >= 0 && n <= 3)
        Corvane::elimDegree = n;
    echo("elimDegree ON ", Corvane::elimDegree);
}

void elimPreprocessing(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        // 0 changes nothing. A negative degree is stored with its sign and also sets the space
        // limit: "-3" stores -3 and 128.
        if (n != 0) {
            Corvane::elimDegree_preprocessing = n;
            if (n < 0)
                Corvane::elimSpaceMaxMB = 128;
        }
    } else
        Corvane::elimDegree_preprocessing = 3;
    echo("elimDegree_preprocessing ON: ", Corvane::elimDegree_preprocessing);
}

// Declared early because of a cycle: nopre calls applyCommand, which searches a table that itself
// names nopre.
void applyCommand(int id, OptionCall& c);

// Every preprocessing switched off, each as its own switch does it.
void nopre(OptionCall& c)
{
    // These go through the table, so a change to a switch's effect there is followed here too. A
    // preprocessing option placed after this one still takes effect; one placed before is undone.
    applyCommand(OPT_elimDegree_off, c);
    applyCommand(OPT_elimPreprocessing_off, c);
    applyCommand(OPT_ternaryRPC_off, c);
    applyCommand(OPT_functional_off, c);
    applyCommand(OPT_preprojectNary_off, c);
    applyCommand(OPT_separate_off, c);
    Corvane::MSTDAC = false;
    echo("maximum spanning tree DAC ordering OFF");
    applyCommand(OPT_DEE_off, c);
}

void minsumDiffusion(OptionCall& c)
{
    // The diffusion needs VAC on, but a level chosen earlier is kept.
    if (Corvane::vac == 0)
        Corvane::vac = 1;
    int n = readInt(c.value);
    Corvane::minsumDiffusion = n > 0 ? n : 1000;
}

void vac(OptionCall& c)
{
    int n = readInt(c.value);
    // A missing, non-numeric, zero or negative value all give level 1.
    Corvane::vac = (c.value && n > 0) ? n : 1;
    echo("VAC propagation ON");
}

void costMultiplier(OptionCall& c)
{
    double x = std::strtod(c.value, nullptr);
    // Text that is not a number converts to 0 and so leaves the multiplier as it was.
    if (x > 0)
        Corvane::costMultiplier = x;
}

void ternaryRPC(OptionCall& c)
{
    // Here 0 is an accepted value, unlike in functional and preprojectNary, where it leaves the
    // setting alone.
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessTernaryRPC = 128;
    else if (n >= 0)
        Corvane::preprocessTernaryRPC = n;
}

void functional(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessFunctional = 1;
    else if (n > 0)
        Corvane::preprocessFunctional = n;
    echo("elimination of functional variables ON ", Corvane::preprocessFunctional);
}

void preprojectNary(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessNary = 10;
    else if (n > 0)
        Corvane::preprocessNary = n;
    echo("preproject cost functions with arity lower than ", Corvane::preprocessNary, " ON");
}

void deadEndElimination(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::DEE = (c.value && n >= 0) ? n : 1;
    echo("dead-end elimination: ", Corvane::DEE);
}

void lds(OptionCall& c)
{
    int n = readInt(c.value);
    // Negative numbers are accepted and stored with their sign; only 0 is ignored.
    if (!c.value)
        Corvane::lds = 4;
    else if (n != 0)
        Corvane::lds = n;
    echo("LDS ON #iter = ", Corvane::lds, defaultTail(c));
}

void restart(OptionCall& c)
{
    long long n = readLong(c.value);
    if (!c.value)
        Corvane::restart = 10000;
    else if (n >= 0)
        Corvane::restart = n;
    echo("restart ON #iter = ", Corvane::restart, defaultTail(c));
}

void hbfs(OptionCall& c)
{
    long long n = readLong(c.value);
    Corvane::hbfs = 1;
    // Stays at 1 or more while the search is on, since openNodeLimit reads a limit of 0 as "not
    // set".
    Corvane::hbfsGlobalLimit = (c.value && n >= 1) ? n : 10000;
    echo("hybrid BFS ON with global backtrack limit = ", Corvane::hbfsGlobalLimit, defaultTail(c));
}

void hbfsOff(OptionCall&)
{
    Corvane::hbfs = 0;
    Corvane::hbfsGlobalLimit = 0;
    echo("hybrid BFS OFF");
}

void openNodeLimit(OptionCall& c)
{
    long long n = readLong(c.value);
    Corvane::hbfsOpenNodeLimit = n > 0 ? n : -1;
    // A limit set by an earlier hbfs option, say 500, is kept; after hbfsOff it is 0 and becomes
    // 10000.
    if (Corvane::hbfsGlobalLimit == 0)
        Corvane::hbfsGlobalLimit = 10000;
    Corvane::hbfs = 1;
    echo("hybrid BFS ON with open node limit = ", Corvane::hbfsOpenNodeLimit);
}

void localSearch(OptionCall& c) { Corvane::karvi_cmd = c.value ? c.value : Karvi_cmd; }

void consistencyLevel(OptionCall& c)
{
    int n = readInt(c.value);
    // Numbers outside 0 to 4 give the highest level, whereas a word that is not a number reads as
    // 0 and gives level 0.
    Corvane::LcLevel = (n >= 0 && n <= 4) ? n : 4;
}

void upperBound(OptionCall& c)
{
    c.run.initialUb = readLong(c.value);
    echo("UB =", c.run.initialUb, " passed in  command line");
}

void genotypingError(OptionCall& c)
{
    Corvane::errorg = readFloat(c.value);
    echo("New assignment for genotyping Error Rate = ", Corvane::errorg);
}

void bayesian(OptionCall&)
{
    // Has to come before the frequency options on the command line, since they do nothing while
    // this is false.
    Corvane::bayesian = true;
    if (Corvane::verbose >= 1) {
        std::cout << std::endl;
        std::cout << "genotypingErrorRate = " << Corvane::errorg << " (default value)" << std::endl;
        std::cout << "resolution = " << Corvane::resolution << " (default value)" << std::endl;
        std::cout << std::endl;
    }
    if (debugging()) {
        std::cout << std::endl;
        std::cout << "<<< Bayesian mode ON >>>" << std::endl;
    }
}

void equalFrequencies(OptionCall&)
{
    if (Corvane::bayesian) {
        Corvane::foundersprob_class = 0;
        echo("equal frequencies used ( default mode)");
    }
}

void dataFrequencies(OptionCall&)
{
    if (Corvane::bayesian) {
        Corvane::foundersprob_class = 1;
        echo(" => prob depending on the frequencies found in the current pedigree probleme used");
    }
}

// "-problist n p1 ... pn": the words after the option are taken here.
void listFrequencies(OptionCall& c)
{
    // Leaves before any word is taken, so the count and the probabilities remain with the parser.
    if (!Corvane::bayesian)
        return;
    Corvane::foundersprob_class = 2;
    echo(" => prob frequencies read from command line");

    const char* option = c.parser.optionText();
    std::vector<const char*> words;
    if (!c.parser.multiArgs(1, words)) {
        std::cout << optionErrorText(c.parser.lastError()) << ": '" << option
                  << "' (missing argument or please use --help to get command line help)\n \n"
                  << std::flush;
        // The status is untouched, so parsing goes on with the next option; a list that is too
        // short, further down, ends the run.
        return;
    }
    int n = readInt(words[0]);
    std::cout << std::endl
              << n << "Alleles probability will be read from command line " << std::endl;
    bool taken = c.parser.multiArgs(n, words);
    // Runs before the result of multiArgs is tested, so the words obtained are shown and stored
    // even when some are missing.
    for (size_t i = 0; i < words.size(); i++) {
        if (Corvane::verbose >= 0)
            std::cout << "MultiArg " << i << ": " << words[i] << "\n";
        // Appends, so a second list adds to the values of the first.
        Corvane::allelefreqdistrib.push_back(readFloat(words[i]));
    }
    if (Corvane::verbose >= 0) {
        for (size_t i = 0; i < Corvane::allelefreqdistrib.size() && i < 25; i++)
            std::cout << "Allele prob used " << i << "=" << Corvane::allelefreqdistrib[i] << std::endl;
    }
    std::cout << option << ": expecting " << n << " args\n";
    if (!taken) {
        std::cout << optionErrorText(c.parser.lastError()) << ": '" << option
                  << "' (use --help to get command line help)\n";
        c.status = 255;
    }
    std::cout << std::flush;
}

void epsilon(OptionCall& c)
{
    int n = readInt(c.value);
    // The value is the inverse of epsilon: 1000 stores -ln(1000), about -6.908, the logarithm of
    // 0.001. The cast selects the logarithm in the precision of Double.
    Corvane::logepsilon = -std::log((Double)n);
    echo("New assignment for epsilon = ", n);
}

void timeLimit(OptionCall& c)
{
    c.run.timeLimit = readInt(c.value);
    echo("TimeOut = ", c.run.timeLimit);
}

// srand48 uses only the low 32 bits, so the seeds 1 and 4294967297 start the same sequence.
void seed(OptionCall& c) { srand48(readLong(c.value)); }

void random(OptionCall& c)
{
    c.run.randomGiven = true;
    c.run.randomSpec = c.value;
}

struct OptionEffect {
    int id;
    // A plain function pointer: the lambdas made by the macros below convert to it only because
    // they capture nothing.
    void (*apply)(OptionCall&);
};

// The plain effects of the option table, each made a function.
#define CVN_SET(member, value, echoLine) [](OptionCall&) { Corvane::member = value; echo(echoLine); }
#define CVN_NUMBER(member, echoLine) [](OptionCall& c) { setNumber(Corvane::member, c.value); echo(echoLine, Corvane::member); }
#define CVN_AT_LEAST(member, lowest) [](OptionCall& c) { setAtLeast(Corvane::member, c.value, lowest); }
#define CVN_EXTENSION changeExtension
#define CVN_CODE(function) function

// Synonyms need no row of their own, because the id they share leads to the command's row.
const OptionEffect optionEffects[] = {
#define CVN_COMMAND(name, text, kind, effect) { OPT_##name, effect },
#include "core/cvnoptions.def"
};

#undef CVN_SET
#undef CVN_NUMBER
#undef CVN_AT_LEAST
#undef CVN_EXTENSION
#undef CVN_CODE

void applyCommand(int id, OptionCall& c)
{
    // An id without a row falls through the loop and changes nothing.
    for (const OptionEffect& e : optionEffects) {
        if (e.id == id) {
            e.apply(c);
            return;
        }
    }
}

} // namespace

int parseOptions(OptionParser& parser, RunSettings& run)
{
    while (parser.next()) {
        // The first faulty option stops the parsing with status 1; the effects of the options
        // before it stay applied.
        if (parser.lastError() != OPTION_SUCCESS) {
            const char* value = parser.optionArg();
            std::cout << "<<<< ERROR >>>>  : " << std::endl;
            std::cout << optionErrorText(parser.lastError()) << ": '" << parser.optionText()
                      << "' (use --help to get command line help)\n";
            // The argument may be null, and streaming a null char pointer is undefined.
            std::cout << "invalid Option :" << parser.optionText() << " or Invalid argument: " << (value ? value : "")
                      << " \n please check help using --help option " << std::flush;
            return 1;
        }
        // Built anew for each option, so neither a value nor a status carries over to the next.
        OptionCall call { parser, run, parser.optionArg(), RUN_GOES_ON };
        applyCommand(parser.optionId(), call);
        if (call.status != RUN_GOES_ON)
            return call.status;
    }
    return RUN_GOES_ON;
}
