// The BEP file reader, its network of start times linked pairwise by
// special disjunctions, and the printed schedule.
#include "readers/cvnbep.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>

#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

namespace {

// Starts from here on are not printed in a schedule.
const Value LARGEST_PRINTED_START = 1073741823;

// Reads the file word by word as checked integers; a bad number ends the run through fail, so
// callers use the results without testing them.
class BEPFile {
public:
    explicit BEPFile(const std::string& fileName)
        : fileName(fileName)
        , in(fileName)
    {
    }

    bool opened() const { return in.opened(); }

    [[noreturn]] void fail(const std::string& what) const { readerError("Error: BEP file " + fileName + ": " + what); }

    void skipLine() { in.skipLine(); }

    // The next whitespace-separated integer; `what` names it in the error.
    long long number(const char* what)
    {
        long long value = 0;
        // The end of the file counts as NOT_A_NUMBER, so a file cut short is reported as a missing
        // number.
        IntegerWord read = in.word(text) ? integerOf(text, in.cut(), value) : IntegerWord::NOT_A_NUMBER;
        if (read == IntegerWord::NOT_A_NUMBER)
            fail(std::string("missing or unreadable number (") + what + ")");
        if (read == IntegerWord::OUT_OF_RANGE)
            fail("number out of range: " + text);
        return value;
    }

    int intNumber(const char* what)
    {
        long long x = number(what);
        if (x < INT_MIN || x > INT_MAX)
            fail("number out of range: " + std::to_string(x));
        return (int)x;
    }

private:
    const std::string fileName;
    TokenScanner in;
    std::string text;
};

std::string photo(int i) { return "photograph " + std::to_string(i + 1); }

// Sums of revenues below 2^63 each may pass 2^63.
std::string decimal(__int128 x)
{
    if (x >= LLONG_MIN && x <= LLONG_MAX)
        return std::to_string((long long)x);
    std::string digits;
    bool negative = x < 0;
    for (; x != 0; x /= 10)
        digits.insert(digits.begin(), (char)('0' + (int)(negative ? -(x % 10) : x % 10)));
    return (negative ? "-" : "") + digits;
}

} // namespace

void BEP::read(const char* fileName, WCSP* wcsp)
{
    BEPFile in(fileName);
    if (!in.opened())
        readerError(std::string("Could not open file ") + fileName);
    // Two heading lines are passed over, then the count is read and the rest of its line dropped.
    in.skipLine();
    in.skipLine();
    int n = in.intNumber("number of photographs");
    if (n < 0)
        in.fail("negative number of photographs");
    in.skipLine();

    // The records are kept as read, so that nothing is sized by n before
    // the file has shown that it holds that many.
    struct Record {
        int number, duration, earliest;
        long long latestStart;
        Cost revenue;
    };
    std::vector<Record> records;
    for (int r = 0; r < n; r++) {
        Record rec;
        rec.number = in.intNumber("photograph number");
        // These two fields must be readable integers, but their values are not kept.
        in.intNumber("photograph record");
        in.intNumber("photograph record");
        rec.duration = in.intNumber("duration");
        rec.earliest = std::max(0, in.intNumber("earliest start"));
        long long latestEnd = in.intNumber("latest end");
        rec.revenue = in.number("revenue");
        if (rec.number < 1 || rec.number > n)
            in.fail("photograph number " + std::to_string(rec.number) + " outside 1.." + std::to_string(n));
        if (rec.duration < 0)
            in.fail("negative duration of " + photo(rec.number - 1));
        if (rec.revenue < 0)
            in.fail("negative revenue of " + photo(rec.number - 1));
        if (rec.revenue > MAX_COST)
            in.fail("revenue of " + photo(rec.number - 1) + " above " + std::to_string(MAX_COST));
        // Computed in 64 bits, so the subtraction cannot overflow. A latest end of 100 and a
        // duration of 30 give the latest start 70, and the start 71 then means not taken.
        rec.latestStart = latestEnd - rec.duration;
        // The not-taken value latest + 1 must exist, above the earliest
        // start, and leave room for the cost function's own marks above it.
        if (rec.latestStart + 1 < rec.earliest)
            in.fail("the window of " + photo(rec.number - 1) + " ends before its earliest start");
        if (rec.latestStart + 2 > INT_MAX)
            in.fail("latest end of " + photo(rec.number - 1) + " out of range");
        records.push_back(rec);
    }
    photoCount = n;
    duration.assign(n, 0);
    earliest.assign(n, 0);
    latest.assign(n, 0);
    revenue.assign(n, 0);
    std::vector<bool> seen(n, false);
    // Records may come in any order. There are n of them, each number lies in 1..n and none comes
    // twice, so together they fill each entry of the arrays.
    for (const Record& rec : records) {
        int i = rec.number - 1;
        if (seen[i])
            in.fail(photo(i) + " given twice");
        seen[i] = true;
        duration[i] = rec.duration;
        earliest[i] = rec.earliest;
        // The checks above keep the latest start between -1 and INT_MAX - 2, so the cast loses
        // nothing.
        latest[i] = (int)rec.latestStart;
        revenue[i] = rec.revenue;
    }
    delay.clear();
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) {
            int d = in.intNumber("delay matrix");
            if (d < 0)
                in.fail("negative delay from " + photo(a) + " to " + photo(b));
            // buildProblem adds these two as plain ints, so their sum must be known to fit here.
            if ((long long)duration[a] + d > INT_MAX)
                in.fail("delay from " + photo(a) + " to " + photo(b) + " out of range");
            delay.push_back(d);
        }
    buildProblem(wcsp);
}

void BEP::buildProblem(WCSP* wcsp)
{
    int n = photoCount;
    __int128 gain = 0;
    for (int i = 0; i < n; i++)
        gain += revenue[i];
    // Leaving photograph i out costs its revenue once per other photograph,
    // so no schedule costs more than (n - 1) x gain; with one photograph, or
    // none of any value, that bound would forbid every schedule.
    __int128 bound = (__int128)(n - 1) * gain;
    if (bound > 0)
        wcsp->updateUb((Cost)std::min(bound, (__int128)MAX_COST));
    // Variables are made in photograph order, because the disjunctions and printSolution use i
    // both as photograph and as variable index.
    for (int i = 0; i < n; i++)
        wcsp->makeIntervalVariable("t" + std::to_string(i + 1), earliest[i], latest[i] + 1);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            wcsp->postSpecialDisjunction(i, j, duration[i] + delay[(size_t)i * n + j],
                duration[j] + delay[(size_t)j * n + i], latest[i] + 1, latest[j] + 1, revenue[i], revenue[j]);
    wcsp->sortConstraints();
    if (Corvane::verbose >= 0)
        std::cout << "Read BEP with " << n << " photographs and total gain " << decimal(gain) << std::endl;
}

void BEP::printSolution(WCSP* wcsp)
{
    printSolution(wcsp, std::cout);
}

void BEP::printSolution(WCSP* wcsp, std::ostream& os)
{
    int n = photoCount;
    os << "Id \t\tRev\t\tTime\t\tMin\t\tMax\t\tDuration\tDelay\t\tSlack" << std::endl;
    __int128 gain = 0;
    int taken = 0;
    int previous = -1;
    // Each pass picks the earliest start after the previous one, so the schedule comes out in time
    // order without a sorted copy. The loop ends when no taken photograph starts later.
    for (;;) {
        int next = -1;
        for (int i = 0; i < n; i++) {
            Value start = wcsp->getValue(i);
            if (start > latest[i] || start >= LARGEST_PRINTED_START)
                continue;
            // The comparison must exclude equality, or the photograph just printed would be picked
            // again without end.
            if (previous >= 0 && start <= wcsp->getValue(previous))
                continue;
            if (next < 0 || start < wcsp->getValue(next))
                next = i;
        }
        if (next < 0)
            break;
        Value start = wcsp->getValue(next);
        os << next + 1 << "\t\t" << revenue[next] << "\t\t" << start << "\t\t" << earliest[next] << "\t\t"
           << latest[next] << "\t\t" << duration[next];
        if (previous >= 0) {
            long long d = delay[(size_t)previous * n + next];
            // The earliest moment at which the instrument is ready again. A previous start of 10,
            // a duration of 5 and a delay of 3 give 18; with an earliest start of 12, a start of
            // 20 has slack 2, and a start of 16 has slack -2 and is marked with stars. The first
            // photograph has no predecessor, so its line ends at the duration.
            long long ready = (long long)wcsp->getValue(previous) + duration[previous] + d;
            long long slack = start - std::max((long long)earliest[next], ready);
            os << "\t\t" << d << "\t\t" << slack;
            if (slack < 0)
                os << " " << "**********";
        }
        os << std::endl;
        gain += revenue[next];
        taken++;
        previous = next;
    }
    os << "Gain = " << decimal(gain) << "\t\tNbPhotos = " << taken << std::endl;
}
