#include "tagging/fade.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Independent of the emulation: 255*i/n rounded half-to-even from the exact rational, plus the
// pairs up to n = 255 where the two 64-bit roundings land the product on the other side of the
// half.
const std::set<std::pair<unsigned, unsigned>> otherNeighbour{
    {54, 27},   {82, 41},   {106, 53},  {108, 54},  {114, 95},  {122, 61}, {142, 71}, {164, 82},
    {194, 97},  {212, 106}, {216, 108}, {226, 113}, {228, 190}, {238, 21}, {238, 49}, {238, 77},
    {238, 105}, {238, 161}, {238, 189}, {238, 217}, {244, 122}, {246, 123}};

unsigned integerForm(unsigned i, unsigned n) {
    const unsigned num = 255 * i;
    unsigned q = num / n;
    const unsigned twiceRest = 2 * (num % n);
    const bool half = twiceRest == n;
    if (twiceRest > n || (half && q % 2 == 1))
        ++q;
    if (half && otherNeighbour.count({n, i}))
        q = (q == num / n) ? q + 1 : q - 1;
    return q;
}

// The quotient and the product in plain double precision, which the fade must not follow.
unsigned doubleForm(unsigned i, unsigned n) {
    volatile double q = 255.0 / n;
    volatile double t = q * i;
    return static_cast<unsigned>(std::nearbyint(t));
}

TEST(Dectohex, GivesTwoLowercaseDigits) {
    const std::pair<int, const char*> cases[] = {{0, "00"},  {9, "09"},   {10, "0a"}, {15, "0f"},
                                                 {16, "10"}, {160, "a0"}, {255, "ff"}};
    for (auto [value, hex] : cases)
        EXPECT_EQ(dectohex(static_cast<std::uint8_t>(value)), hex) << value;
}

TEST(FadeValue, MatchesTheIntegerFormAtAll32640Pairs) {
    int checked = 0;
    for (unsigned n = 1; n <= 255; ++n)
        for (unsigned i = 1; i <= n; ++i, ++checked)
            ASSERT_EQ(fadeValue(i, n), integerForm(i, n)) << "n=" << n << " i=" << i;
    EXPECT_EQ(checked, 32640);
}

TEST(FadeValue, DiffersFromDoublePrecisionAtExactly41Halves) {
    std::set<std::pair<unsigned, unsigned>> differing;
    for (unsigned n = 1; n <= 255; ++n)
        for (unsigned i = 1; i <= n; ++i)
            if (fadeValue(i, n) != doubleForm(i, n)) {
                differing.insert({n, i});
                EXPECT_EQ(2 * (255 * i % n), n) << "not a half: n=" << n << " i=" << i;
            }
    EXPECT_EQ(differing.size(), 41u);
    for (auto pair : {std::pair{50u, 25u}, {58u, 29u}, {162u, 135u}, {210u, 21u}, {242u, 121u}})
        EXPECT_TRUE(differing.count(pair)) << pair.first << "," << pair.second;
}

TEST(FadeValue, RisesStrictlyAndEndsAt255) {
    for (unsigned n = 1; n <= 255; ++n) {
        unsigned previous = 0;
        for (unsigned i = 1; i <= n; ++i) {
            const unsigned v = fadeValue(i, n);
            ASSERT_GT(v, previous) << "n=" << n << " i=" << i;
            previous = v;
        }
        EXPECT_EQ(previous, 255u);
    }
}

#if LDBL_MANT_DIG == 64
// Where the hardware has a 64-bit significand, it is a second witness, also past 255.
unsigned extendedForm(std::uint64_t i, std::uint64_t n) {
    volatile long double q = 255.0L / static_cast<long double>(n);
    volatile long double t = q * static_cast<long double>(i);
    return static_cast<unsigned>(std::nearbyintl(t));
}

TEST(FadeValue, MatchesExtendedPrecisionHardwareForLongTexts) {
    for (std::uint64_t n :
         {256ull, 300ull, 511ull, 1000ull, 4096ull, 65537ull, 1000003ull, 123456789012ull}) {
        const std::uint64_t step = n < 5000 ? 1 : n / 4999;
        for (std::uint64_t i = 1; i <= n; i += step)
            ASSERT_EQ(fadeValue(i, n), extendedForm(i, n)) << "n=" << n << " i=" << i;
        EXPECT_EQ(fadeValue(n, n), 255u);
    }
}
// Exact halves of long texts, where both roundings decide: in the quotient, the product and the
// final rounding (0.5 itself at n = 510 i).
TEST(FadeValue, MatchesExtendedPrecisionHardwareAtExactHalvesOfLongTexts) {
    int halves = 0;
    for (std::uint64_t n = 256; n <= 12000; n += 2) {
        for (std::uint64_t i = 1; i <= n; ++i) {
            if (2 * (255 * i % n) != n)
                continue;
            ++halves;
            ASSERT_EQ(fadeValue(i, n), extendedForm(i, n)) << "n=" << n << " i=" << i;
        }
    }
    for (std::uint64_t i : {1ull, 3ull, 7ull, 1001ull})
        ASSERT_EQ(fadeValue(i, 510 * i), extendedForm(i, 510 * i)) << i;
    // Halves whose product q*i lies exactly between two 64-bit values, so that the product's
    // own rounding to even decides the fade value.
    const std::pair<std::uint64_t, std::uint64_t> productTies[] = {{9251531, 55509186},
                                                                   {18503062, 111018372}};
    for (auto [i, n] : productTies)
        EXPECT_EQ(fadeValue(i, n), extendedForm(i, n)) << "n=" << n << " i=" << i;
    EXPECT_GT(halves, 1000);
}
#endif

bool fitsSize(std::uint64_t n) {
    return static_cast<std::uint64_t>(static_cast<std::size_t>(n)) == n;
}

TEST(FadeScheme, AgreesWithTheRuleInAnyOrderOfRequests) {
    FadeScheme scheme(FadeMode::GreenRed);
    for (unsigned n = 1; n <= 300; ++n)
        for (unsigned i = 1; i <= n; ++i)
            ASSERT_EQ(scheme.colourAt(i, n), fadeColour(FadeMode::GreenRed, i, n)) << n << "," << i;
    // Jumps, repeats and a change of length in between must not reuse stale state.
    const std::pair<std::uint64_t, std::uint64_t> requests[] = {
        {5, 10},
        {5, 10},
        {9, 10},
        {1, 238},
        {21, 238},
        {22, 238},
        {3, 10},
        {4, 10},
        {1ull << 30, (1ull << 31) + 1},
        {1ull << 40, (1ull << 41) + 1},
        {(1ull << 40) + 1, (1ull << 41) + 1},
        {7, 1ull << 53}};
    for (auto [i, n] : requests) {
        if (!fitsSize(n)) // past a 32-bit size_t
            continue;
        EXPECT_EQ(scheme.colourAt(static_cast<std::size_t>(i), static_cast<std::size_t>(n)),
                  fadeColour(FadeMode::GreenRed, i, n))
            << n << "," << i;
    }
}

// A line asks in batches; each batch must give what requests one by one give, across the
// halves, from any start, and after requests of other lengths.
TEST(FadeScheme, GivesInBatchesWhatItGivesOneByOne) {
    FadeScheme batched(FadeMode::RedBlue);
    for (std::uint64_t n : {1ull, 2ull, 7ull, 70ull, 72ull, 238ull, 300ull, 510ull, 12000ull}) {
        for (std::size_t size : {1u, 3u, 64u}) {
            std::vector<ColourCode> colours(size);
            for (std::uint64_t first = 1; first <= n; first += size) {
                const std::size_t count = std::min<std::uint64_t>(size, n - first + 1);
                batched.colours(first, n, std::span(colours).first(count));
                for (std::size_t k = 0; k < count; ++k)
                    ASSERT_EQ(colours[k], fadeColour(FadeMode::RedBlue, first + k, n))
                        << "n=" << n << " batch " << size << " i=" << first + k;
            }
        }
    }
    // Lengths past 2^53 take the exact path; only a 64-bit size_t gets there.
    constexpr std::uint64_t past = std::uint64_t{1} << 53;
    if (fitsSize(past + 5)) {
        std::vector<ColourCode> colours(2);
        batched.colours(static_cast<std::size_t>(past), static_cast<std::size_t>(past + 5),
                        colours);
        EXPECT_EQ(colours[1], fadeColour(FadeMode::RedBlue, past + 1, past + 5));
    }
}

struct ColourCase {
    unsigned n, i;
    const char* redBlue;
    const char* greenRed;
};

TEST(FadeColour, GivesTheCodesOfShortAndExceptionalTexts) {
    const ColourCase cases[] = {
        {1, 1, "0000ff", "ff0000"},    {2, 1, "7f0080", "807f00"},   {2, 2, "0000ff", "ff0000"},
        {3, 1, "aa0055", "55aa00"},    {3, 2, "5500aa", "aa5500"},   {3, 3, "0000ff", "ff0000"},
        {6, 1, "d5002a", "2ad500"},    {6, 2, "aa0055", "55aa00"},   {6, 3, "7f0080", "807f00"},
        {6, 4, "5500aa", "aa5500"},    {6, 5, "2b00d4", "d42b00"},   {6, 6, "0000ff", "ff0000"},
        {100, 1, "fc0003", "03fc00"},  {255, 1, "fe0001", "01fe00"}, {54, 27, "80007f", "7f8000"},
        {114, 95, "2a00d5", "d52a00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fadeColour(FadeMode::RedBlue, c.i, c.n).hex(), c.redBlue) << c.n << "," << c.i;
        EXPECT_EQ(fadeColour(FadeMode::GreenRed, c.i, c.n).hex(), c.greenRed) << c.n << "," << c.i;
    }
}

TEST(FadeValue, TenCharactersAlternateAtTheHalves) {
    const unsigned expected[] = {26, 51, 76, 102, 128, 153, 178, 204, 230, 255};
    for (unsigned i = 1; i <= 10; ++i)
        EXPECT_EQ(fadeValue(i, 10), expected[i - 1]) << i;
}

TEST(FadeValue, NamedExceptionsAndEvenHalves) {
    EXPECT_EQ(fadeValue(27, 54), 127u);
    EXPECT_EQ(fadeValue(95, 114), 213u);
    EXPECT_EQ(fadeValue(21, 238), 23u);
    EXPECT_EQ(fadeValue(29, 58), 128u);
    EXPECT_EQ(fadeValue(135, 162), 212u);
    for (unsigned i = 1; i <= 255; ++i)
        EXPECT_EQ(fadeValue(i, 255), i);
}

} // namespace
} // namespace velmora
