/*
 * Pins down how parsed numbers are typed and printed. Data rows give a literal, the text
 * numberText prints for it, and the Boost kind it lands in. They cover plain versus exponent
 * notation, integer ranges, out-of-range values and the misread rows. A randomised run checks that
 * every double equals the one std::from_chars picks. The canonical rows fix which texts
 * isCanonicalNumberText and canonicalNumberValue accept, and the two must agree.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <QTest>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray textOf(const std::string &s)
{
    // Copies the exact byte count, so the comparison covers the whole string.
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

class JsonNumbersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsedNumberText_data();
    void parsedNumberText();
    void doublesAreNearest();
    void doubleTextOfSpecialValues();
    void canonicalText_data();
    void canonicalText();
    void canonicalNumberValueKeepsParserKinds();
};

void JsonNumbersTest::parsedNumberText_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind"); // boost::json::kind of the parsed value

    // Kinds are stored as int so they fit an ordinary test column.
    const int i64 = int(boost::json::kind::int64);
    const int u64 = int(boost::json::kind::uint64);
    const int dbl = int(boost::json::kind::double_);

    QTest::newRow("0.1") << "0.1"_ba
                         << "0.1"_ba << dbl;
    // These rows fix the notation range. Numbers print plain from 0.000001 up to just below 1e21
    // and use an exponent outside it. Positive exponents carry an explicit '+' and exponents have
    // no leading zeros, so 123e-20 prints as 1.23e-18.
    QTest::newRow("1e21 switches to exponent") << "1e21"_ba
                                               << "1e+21"_ba << dbl;
    QTest::newRow("just below 1e21 stays plain") << "123456789012345680000"_ba
                                                 << "123456789012345680000"_ba << dbl;
    QTest::newRow("0.000001 stays plain") << "0.000001"_ba
                                          << "0.000001"_ba << dbl;
    QTest::newRow("0.0000012345") << "0.0000012345"_ba
                                  << "0.0000012345"_ba << dbl;
    QTest::newRow("1e-7 switches to exponent") << "1e-7"_ba
                                               << "1e-7"_ba << dbl;
    QTest::newRow("1.5e-7") << "1.5e-7"_ba
                            << "1.5e-7"_ba << dbl;
    QTest::newRow("123e-20") << "123e-20"_ba
                             << "1.23e-18"_ba << dbl;
    QTest::newRow("12345e21") << "12345e21"_ba
                              << "1.2345e+25"_ba << dbl;
    // -0 is an integer literal and stays int64 0, while -0.0 is a double that still prints as 0.
    QTest::newRow("-0 prints as 0") << "-0"_ba
                                    << "0"_ba << i64;
    QTest::newRow("-0.0 prints as 0") << "-0.0"_ba
                                      << "0"_ba << dbl;
    QTest::newRow("smallest subnormal") << "5e-324"_ba
                                        << "5e-324"_ba << dbl;
    QTest::newRow("largest double") << "1.7976931348623157e308"_ba
                                    << "1.7976931348623157e+308"_ba << dbl;
    QTest::newRow("smallest normal") << "2.2250738585072014e-308"_ba
                                     << "2.2250738585072014e-308"_ba << dbl;
    QTest::newRow("1.0 is integral") << "1.0"_ba
                                     << "1"_ba << dbl;
    QTest::newRow("1E2") << "1E2"_ba
                         << "100"_ba << dbl;
    QTest::newRow("-1.5") << "-1.5"_ba
                          << "-1.5"_ba << dbl;
    // Integers stay exact as int64 up to its maximum, then as uint64 up to its maximum. Only
    // beyond that do they become doubles printed with trailing zeros: 18446744073709551616 prints
    // as 18446744073709552000.
    QTest::newRow("2^53+1 stays exact") << "9007199254740993"_ba
                                        << "9007199254740993"_ba << i64;
    QTest::newRow("int64 min") << "-9223372036854775808"_ba
                               << "-9223372036854775808"_ba << i64;
    QTest::newRow("int64 max") << "9223372036854775807"_ba
                               << "9223372036854775807"_ba << i64;
    QTest::newRow("above int64 is uint64") << "9223372036854775808"_ba
                                           << "9223372036854775808"_ba << u64;
    QTest::newRow("uint64 max") << "18446744073709551615"_ba
                                << "18446744073709551615"_ba << u64;
    QTest::newRow("2^64 becomes a double") << "18446744073709551616"_ba
                                           << "18446744073709552000"_ba << dbl;
    QTest::newRow("below int64 min becomes a double") << "-9223372036854775809"_ba
                                                      << "-9223372036854776000"_ba << dbl;
    QTest::newRow("25-digit integer") << "1234567890123456789012345"_ba
                                      << "1.2345678901234568e+24"_ba << dbl;
    // Overflow gives a non-finite double, written as null. Underflow, including values below half
    // the smallest subnormal, gives 0.
    QTest::newRow("beyond the double range") << "1e400"_ba
                                             << "null"_ba << dbl;
    QTest::newRow("below the subnormals") << "1e-400"_ba
                                          << "0"_ba << dbl;
    QTest::newRow("below half the smallest subnormal") << "2e-324"_ba
                                                       << "0"_ba << dbl;
    // A zero mantissa stays zero whatever the exponent.
    QTest::newRow("zero with a huge exponent") << "0e460"_ba
                                               << "0"_ba << dbl;
    QTest::newRow("zero fraction with a huge exponent") << "-0.0e400"_ba
                                                        << "0"_ba << dbl;
    // Out of range with more digits than the exponent's size suggests.
    QTest::newRow("long mantissa, larger negative exponent") << "1" + QByteArray(200000, '0') + "e-1000000"
                                                              << "0"_ba << dbl;
    // The digits shift the magnitude. In the row above, 1 followed by 200000 zeros is 1e200000, so
    // e-1000000 leaves 1e-800000, which is 0. Here 1e-200001 times 1e1000000 is 1e799999, and the
    // next row gives -1e400; both are beyond the double range.
    QTest::newRow("long fraction, larger positive exponent") << "0." + QByteArray(200000, '0') + "1e1000000"
                                                              << "null"_ba << dbl;
    QTest::newRow("long mantissa, exponent just short") << "-1" + QByteArray(200000, '0') + "e-199600"
                                                         << "null"_ba << dbl;
    // Literals Boost 1.81's own reader rounds to a neighbouring double.
    QTest::newRow("misread 1") << "1406984464562.0247"_ba
                               << "1406984464562.0247"_ba << dbl;
    // Printing drops a leading zero from the exponent. It may also use fewer digits than the
    // literal when those already name the same double, as in misread 3 and 4.
    QTest::newRow("misread 2") << "-2.9576661961133885e-08"_ba
                               << "-2.9576661961133885e-8"_ba << dbl;
    QTest::newRow("misread 3") << "2.4635920367203638e-19"_ba
                               << "2.463592036720364e-19"_ba << dbl;
    QTest::newRow("misread 4") << "-836388377307.97559"_ba
                               << "-836388377307.9756"_ba << dbl;
    QTest::newRow("misread 5") << "-2.1847062606175414e+17"_ba
                               << "-218470626061754140"_ba << dbl;
}

void JsonNumbersTest::parsedNumberText()
{
    QFETCH(QByteArray, literal);
    QFETCH(QByteArray, text);
    QFETCH(int, kind);

    // Each literal is parsed alone as a whole document, then again inside an array, so the compact
    // writer is shown to print the same text.
    const kvn::JsonParseResult parsed = kvn::parseJson(literal);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error.message));
    QCOMPARE(int(parsed.value->kind()), kind);
    QCOMPARE(textOf(kvn::numberText(*parsed.value)), text);
    // numberQText must give the same characters as a QString.
    QCOMPARE(kvn::numberQText(*parsed.value), QString::fromLatin1(text));
    // Inside an array the same text is written.
    const kvn::JsonParseResult inArray = kvn::parseJson("[" + literal + "]");
    QVERIFY(inArray.ok());
    QCOMPARE(textOf(kvn::compactJsonUtf8(*inArray.value)), "[" + text + "]");
}

// Short literals take a faster path than long ones; both must give the double nearest the text,
// which from_chars gives, down to the sign of zero.
void JsonNumbersTest::doublesAreNearest()
{
    std::vector<std::string> literals = { "1e22", "-1e22", "1e23", "1e-22", "1e-23", "123456789012345e7",
        "123456789012345e8", "0.123456789012345", "0.1234567890123456", "-0.0", "0.0e-22", "-0e+022", "4.35",
        "0.3", "2.675", "1.7976931348623157e308", "5e-324", "9007199254740993.0", "1.5E+005", "12.5e-0001",
        "0.000000000000001", "999999999999999.9", "8.98846567431158e307" };
    // A fixed seed keeps the 20000 generated literals the same on every run, so a failure can be
    // reproduced.
    std::mt19937_64 random(20240115);
    for (int i = 0; i < 20000; ++i) {
        std::string literal = random() % 3 == 0 ? "-" : "";
        // Each literal has 1 to 18 digits, of which whole (0 to all of them) go before the point.
        // With none, a single 0 leads; otherwise the first digit is nonzero, so no literal has a
        // leading zero.
        const int digits = 1 + int(random() % 18);
        const int whole = int(random() % std::uint64_t(digits + 1));
        literal += whole == 0 ? "0" : std::to_string(1 + random() % 9);
        for (int d = 1; d < whole; ++d)
            literal += char('0' + random() % 10);
        if (whole < digits) {
            literal += '.';
            for (int d = whole; d < digits; ++d)
                literal += char('0' + random() % 10);
        }
        // A literal with no fraction always gets an exponent, so it reads as a double rather than
        // an integer: 512 becomes something like 512E-4. Other literals get an exponent a third of
        // the time.
        if (whole == digits || random() % 3 == 0) {
            literal += random() % 2 ? 'e' : 'E';
            literal += std::array<const char *, 3> { "", "-", "+" }[random() % 3];
            // Exponents are mostly under 30, with one in ten up to 399 so that overflow and
            // subnormals are reached.
            literal += std::to_string(random() % 10 == 0 ? random() % 400 : random() % 30);
        }
        literals.push_back(literal);
    }
    std::string document = "[";
    for (const std::string &literal : literals)
        document += literal + ",";
    // Replaces the trailing comma with the closing bracket, so all literals go through a single
    // parse.
    document.back() = ']';

    const kvn::JsonParseResult parsed = kvn::parseJson(document);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error.message));
    const boost::json::array &values = parsed.value->as_array();
    QCOMPARE(values.size(), literals.size());
    for (std::size_t i = 0; i < literals.size(); ++i) {
        double expected = 0;
        const std::string &literal = literals[i];
        const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), expected);
        // from_chars reports values beyond the double range as an error, and those literals are
        // skipped.
        if (ec != std::errc())
            continue; // out of range: the table above covers those
        QVERIFY2(values[i].is_double(), literal.c_str());
        const double actual = values[i].get_double();
        // Compares bytes rather than using ==, so a result of +0 for -0.0 or -0e+022 fails.
        QVERIFY2(std::memcmp(&actual, &expected, sizeof actual) == 0, literal.c_str());
    }
}

void JsonNumbersTest::doubleTextOfSpecialValues()
{
    QCOMPARE(kvn::doubleText(std::numeric_limits<double>::quiet_NaN()), "null");
    QCOMPARE(kvn::doubleText(std::numeric_limits<double>::infinity()), "null");
    QCOMPARE(kvn::doubleText(-std::numeric_limits<double>::infinity()), "null");
    QCOMPARE(kvn::doubleText(-0.0), "0");
    // 2^53 is printed in full, not in exponent form.
    QCOMPARE(kvn::doubleText(std::ldexp(1.0, 53)), "9007199254740992");
    QCOMPARE(kvn::doubleText(-1e21), "-1e+21");
    QCOMPARE(kvn::doubleText(1e-6), "0.000001");
    QCOMPARE(kvn::doubleText(-1.5e-7), "-1.5e-7");
    // A string value has no number text, so the result is empty.
    QCOMPARE(kvn::numberText(boost::json::value("5")), "");
}

void JsonNumbersTest::canonicalText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("canonical");

    // Canonical rows are exactly what doubleText prints for the value read. 1e3 fails because it
    // prints as 1000, 1e21 because it prints as 1e+21, and 0.0000001 because it prints as 1e-7.
    QTest::newRow("10") << "10"_ba << true;
    QTest::newRow("-3") << "-3"_ba << true;
    QTest::newRow("2.5") << "2.5"_ba << true;
    QTest::newRow("0") << "0"_ba << true;
    QTest::newRow("0.000001") << "0.000001"_ba << true;
    QTest::newRow("1e+21") << "1e+21"_ba << true;
    QTest::newRow("1e-7") << "1e-7"_ba << true;
    QTest::newRow("2^53 is held exactly") << "9007199254740992"_ba << true;
    QTest::newRow("leading zero") << "010"_ba << false;
    QTest::newRow("trailing zero") << "1.0"_ba << false;
    QTest::newRow("exponent in range") << "1e3"_ba << false;
    QTest::newRow("plus sign") << "+1"_ba << false;
    QTest::newRow("unsigned exponent") << "1e21"_ba << false;
    QTest::newRow("0.0000001") << "0.0000001"_ba << false;
    QTest::newRow("-0") << "-0"_ba << false;
    // Integers that a double cannot hold exactly are refused, even though the parser keeps them as
    // int64: 2^53 passes and 2^53+1 does not.
    QTest::newRow("2^53+1 is too precise") << "9007199254740993"_ba << false;
    QTest::newRow("19-digit id") << "1234567890123456789"_ba << false;
    QTest::newRow("dot without digits") << "1."_ba << false;
    QTest::newRow("leading dot") << ".5"_ba << false;
    QTest::newRow("spaces") << " 1"_ba << false;
    QTest::newRow("empty") << ""_ba << false;
    QTest::newRow("word") << "abc"_ba << false;
    QTest::newRow("infinity") << "inf"_ba << false;
    QTest::newRow("nan") << "nan"_ba << false;
}

void JsonNumbersTest::canonicalText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, canonical);
    // Both functions must accept exactly the same texts.
    QCOMPARE(
        kvn::isCanonicalNumberText(std::string_view(text.constData(), std::size_t(text.size()))), canonical);
    QCOMPARE(
        kvn::canonicalNumberValue(std::string_view(text.constData(), std::size_t(text.size()))).has_value(),
        canonical);
}

void JsonNumbersTest::canonicalNumberValueKeepsParserKinds()
{
    // canonicalNumberValue gives the kind the parser would: int64 for 10, and double for 2.5 and
    // for 1e+21.
    QCOMPARE(kvn::canonicalNumberValue("10"), std::optional<boost::json::value>(std::int64_t(10)));
    QCOMPARE(kvn::canonicalNumberValue("2.5"), std::optional<boost::json::value>(2.5));
    const auto huge = kvn::canonicalNumberValue("1e+21");
    QVERIFY(huge && huge->is_double());
    QCOMPARE(huge->get_double(), 1e21);
}

QTEST_APPLESS_MAIN(JsonNumbersTest)
#include "json_numbers_test.moc"
