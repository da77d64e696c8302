/*
 * Builds the static options and their save and restore from one list in cvnoptions.def, included
 * four times with different macros, so an option added there is defined, reset and kept without a
 * change here. Selection, the contradiction trace and big-integer text share no state beyond those
 * options.
 */
#include "core/cvntypes.h"

#include <cstdlib>
#include <iostream>
#include <limits>

#define CVN_OPTION(type, name, value) type Corvane::name;
#define CVN_HELD(type, name) type Corvane::name;
#include "core/cvnoptions.def"
std::atomic<bool> Corvane::interrupted(false);

// Text, map, vector and stream members keep what they hold.
void cvninit()
{
#define CVN_OPTION(type, name, value) Corvane::name = value;
#include "core/cvnoptions.def"
    Corvane::interrupted = false;
}

SearchOptionsKept::SearchOptionsKept()
{
#define CVN_SEARCH_OPTION(type, name, value) name = Corvane::name;
#include "core/cvnoptions.def"
}

SearchOptionsKept::~SearchOptionsKept()
{
#define CVN_SEARCH_OPTION(type, name, value) Corvane::name = name;
#include "core/cvnoptions.def"
}

Contradiction::Contradiction()
{
    report();
}

void Contradiction::report()
{
    if (Corvane::verbose >= 2)
        std::cout << "... contradiction!" << std::endl;
}

// Each round partitions around a random pivot and keeps the side holding rank k. With {5,2,8}, k=2
// and pivot 5, the array becomes {2,5,8}, n is 1, and the search goes on right of it with k=1.
template <typename T>
T stochastic_selection(T* array, int left, int right, int k)
{
    while (left != right) {
        long r = lrand48();
        std::swap(array[left], array[left + r % (right - left + 1)]);
        T pivot = array[left];
        int i = left - 1;
        int j = right;
        while (true) {
            if (array[j] <= pivot) {
                do {
                    i++;
                } while (array[i] < pivot);
                if (i >= j)
                    break;
                std::swap(array[i], array[j]);
            }
            j--;
        }
        int n = j - left + 1;
        if (n < k) {
            k -= n;
            left = j + 1;
        } else {
            right = j;
        }
    }
    return array[left];
}

template int stochastic_selection<int>(int*, int, int, int);
template Cost stochastic_selection<Cost>(Cost*, int, int, int);

std::string BigInteger::toString() const
{
    char* text = mpz_get_str(nullptr, 10, integer);
    std::string result(text);
    void (*freeFunction)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFunction);
    // GMP allocated the text, so its own free function must release it, with the terminating zero
    // counted.
    freeFunction(text, result.size() + 1);
    return result;
}

void BigInteger::print(std::ostream& os) const
{
    std::string digits = toString();
    size_t sign = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    size_t length = digits.size() - sign;
    // Up to 300 characters fit a double, whose limit is near 1.8e308; longer numbers get
    // truncated, not rounded, decimals.
    if (digits.size() <= 300) {
        os << get_d();
    } else {
        os << digits.substr(0, sign + 1) << "." << digits.substr(sign + 1, 5) << "e+" << (length - 1);
    }
}
