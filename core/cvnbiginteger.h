// Arbitrary-precision integer for solution counts, one GMP integer.
#ifndef CVN_BIGINTEGER_H
#define CVN_BIGINTEGER_H

#include <gmp.h>
#include <ostream>
#include <string>

// Wraps one mpz_t that each object initialises when built and clears when destroyed, so copies are
// deep. The compound operators change the integer in place; the binary ones copy the left operand,
// apply the compound operator to the copy and return it. The comparisons go through mpz_cmp, and
// the member is public, so other code may call GMP on it directly.
class BigInteger {
public:
    mpz_t integer;

    BigInteger() { mpz_init(integer); }
    // A fractional part is dropped towards zero, so 2.9 gives 2. The double must be finite, as GMP
    // has no integer for infinity or NaN.
    BigInteger(double d) { mpz_init_set_d(integer, d); }
    BigInteger(const BigInteger& other) { mpz_init_set(integer, other.integer); }
    ~BigInteger() { mpz_clear(integer); }

    BigInteger& operator=(const BigInteger& other)
    {
        if (this != &other)
            mpz_set(integer, other.integer);
        return *this;
    }
    BigInteger& operator=(double d)
    {
        mpz_set_d(integer, d);
        return *this;
    }
    BigInteger& operator+=(const BigInteger& other)
    {
        mpz_add(integer, integer, other.integer);
        return *this;
    }
    BigInteger& operator*=(const BigInteger& other)
    {
        mpz_mul(integer, integer, other.integer);
        return *this;
    }
    BigInteger& operator*=(unsigned long factor)
    {
        mpz_mul_ui(integer, integer, factor);
        return *this;
    }
    BigInteger& operator/=(const BigInteger& other)
    {
        // The quotient is rounded down: 7 / 2 gives 3 and -7 / 2 gives -4, not the -3 of built-in
        // integers. The divisor must not be zero.
        mpz_fdiv_q(integer, integer, other.integer);
        return *this;
    }
    BigInteger operator+(const BigInteger& other) const
    {
        BigInteger r(*this);
        r += other;
        return r;
    }
    BigInteger operator*(const BigInteger& other) const
    {
        BigInteger r(*this);
        r *= other;
        return r;
    }
    BigInteger operator/(const BigInteger& other) const
    {
        BigInteger r(*this);
        r /= other;
        return r;
    }
    bool operator==(const BigInteger& other) const { return mpz_cmp(integer, other.integer) == 0; }
    bool operator!=(const BigInteger& other) const { return mpz_cmp(integer, other.integer) != 0; }
    bool operator<(const BigInteger& other) const { return mpz_cmp(integer, other.integer) < 0; }
    bool operator>(const BigInteger& other) const { return mpz_cmp(integer, other.integer) > 0; }
    bool operator<=(const BigInteger& other) const { return mpz_cmp(integer, other.integer) <= 0; }
    bool operator>=(const BigInteger& other) const { return mpz_cmp(integer, other.integer) >= 0; }

    // Beyond 53 significant bits the low bits are lost, truncated towards zero.
    double get_d() const { return mpz_get_d(integer); }
    std::string toString() const;

    // Up to 300 digits: the value as a double with the stream's format;
    // longer: first digit, ".", five digits, "e+" and the exponent.
    void print(std::ostream& os) const;
};

inline std::ostream& operator<<(std::ostream& os, const BigInteger& b)
{
    b.print(os);
    return os;
}

#endif
