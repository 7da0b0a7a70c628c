/*
 * Turns the constructor's form records into a _search request, and writes them to and reads them
 * from their stored JSON form. Form text goes through value rules: jsTrimmed and the number
 * readers decide whether a text becomes a boolean, an exact 64-bit integer, a double, null for
 * Infinity, or stays a string. buildSearchBody groups parts by clause kind and nested path, makes
 * a clause of each with filterPartClause and wraps nested groups with nestedWrapper. searchPath
 * and constructorCurl build the URL and shell command around that body. The functions share no
 * state beyond two constant lists built on first use.
 */
#include "constructor/filter_parts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/array.hpp>

#include <QHash>

#include "connection/connection_logic.h"
#include "constructor/cluster_data.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace std::string_literals;

namespace kvn {

namespace {

// White space as a JavaScript engine trims it (QChar::isSpace differs on U+0085 and U+FEFF).
bool isJsSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        // The remaining space characters are the contiguous block U+2000 to U+200A, so a range
        // test covers them instead of eleven more cases.
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString jsTrimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isJsSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isJsSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// Whole numbers as JSON integers, so "size": 10 is written the way the engine expects.
boost::json::value numberValue(double number)
{
    // Below 9e15 a finite double holds its whole value exactly, so the cast loses nothing: 10.0 is
    // written as 10, while 2.5, NaN and infinities stay doubles.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return boost::json::value(static_cast<std::int64_t>(number));
    return boost::json::value(number);
}

bool isDigitOf(char c, int base)
{
    if (base == 16)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // For base 2 or 8 the digits are '0' up to '0'+base-1, so base 8 accepts '0'..'7' and base 2
    // only '0' and '1'.
    return c >= '0' && c < char('0' + base);
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // OR-ing with 0x20 lowercases an ASCII letter, so 'B' and 'b' both give 11; callers pass only
    // characters isDigitOf has accepted.
    return (c | 0x20) - 'a' + 10;
}

std::optional<boost::json::value> prefixedInteger(std::string_view digits, int base)
{
    // A bare prefix has no digits and reads as no number.
    if (digits.empty())
        return std::nullopt;
    // Two running values: exact stays a precise unsigned total until it would overflow, and approx
    // keeps a double estimate that is used only after overflow.
    std::uint64_t exact = 0;
    bool overflow = false;
    double approx = 0;
    for (char c : digits) {
        if (!isDigitOf(c, base))
            return std::nullopt;
        const int digit = digitValue(c);
        approx = approx * base + digit;
        if (!overflow) {
            // The test is exact*base+digit > max, rearranged so that it cannot overflow itself;
            // once it is true, exact stops changing.
            if (exact > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(digit)) / std::uint64_t(base))
                overflow = true;
            else
                exact = exact * std::uint64_t(base) + std::uint64_t(digit);
        }
    }
    if (!overflow) {
        // Values up to INT64_MAX become signed; larger ones that still fit 64 bits stay unsigned,
        // so 0xFFFFFFFFFFFFFFFF gives 18446744073709551615 and not a rounded double.
        if (exact <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return boost::json::value(static_cast<std::int64_t>(exact));
        return boost::json::value(exact);
    }
    // Enough digits to pass the double range, such as about 256 hex digits, give null, the same
    // result decimal text gives for Infinity.
    if (!std::isfinite(approx))
        return boost::json::value(nullptr);
    return boost::json::value(approx);
}

// Sign, digits, optional fraction, optional exponent; at least one digit before the exponent.
std::optional<boost::json::value> decimalNumber(std::string_view text)
{
    bool negative = false;
    std::size_t i = 0;
    // At most one leading sign is taken; negative records it so that it can be put back on the
    // rebuilt text later.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view body = text.substr(i);
    // "Infinity", "+Infinity" and "-Infinity" all become null, since JSON has no infinity.
    if (body == "Infinity")
        return boost::json::value(nullptr);

    std::string integerDigits;
    std::string fractionDigits;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        integerDigits += text[i++];
    bool hasPoint = false;
    if (i < text.size() && text[i] == '.') {
        hasPoint = true;
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            fractionDigits += text[i++];
    }
    // A point needs a digit on at least one side: "5." and ".5" pass, "." and "" fail.
    if (integerDigits.empty() && fractionDigits.empty())
        return std::nullopt;
    std::string exponentText;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentText += text[i++];
        const std::size_t firstDigit = exponentText.size();
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            exponentText += text[i++];
        // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+"
        // are rejected.
        if (exponentText.size() == firstDigit)
            return std::nullopt;
    }
    // Any trailing character, as in "12px" or "1.2.3", means the whole text is not a number.
    if (i != text.size())
        return std::nullopt;

    // An integer literal that fits 64 bits stays exactly that integer (a long id above 2^53).
    if (!hasPoint && exponentText.empty()) {
        // The sign is rebuilt because from_chars rejects a leading '+'; "-9223372036854775808"
        // still parses as the int64 minimum.
        const std::string signedDigits = (negative ? "-" : "") + integerDigits;
        std::int64_t integer = 0;
        auto [end, ec] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), integer);
        if (ec == std::errc() && end == signedDigits.data() + signedDigits.size())
            return boost::json::value(integer);
        // Positive integers between 2^63 and 2^64-1 stay exact as unsigned; only larger ones fall
        // through to a double.
        if (!negative) {
            std::uint64_t unsignedInteger = 0;
            auto [uend, uec] = std::from_chars(
                integerDigits.data(), integerDigits.data() + integerDigits.size(), unsignedInteger);
            if (uec == std::errc() && uend == integerDigits.data() + integerDigits.size())
                return boost::json::value(unsignedInteger);
        }
    }

    // The rebuilt text always has digits on both sides of the point and no '+' sign, so "-.5e3"
    // reaches from_chars as "-0.5e3".
    const std::string normalised = (negative ? "-" : "") + (integerDigits.empty() ? "0"s : integerDigits) + "."
        + (fractionDigits.empty() ? "0"s : fractionDigits) + (exponentText.empty() ? ""s : "e" + exponentText);
    double value = 0;
    const auto [end, ec] = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    // Out of range covers both too large and too small. The decimal exponent of the first non-zero
    // digit decides which: "12e400" gives 1+400 = 401, so null; "0.0001e-400" gives 0-4-400 =
    // -404, so 0.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: decide by the decimal magnitude of the first non-zero digit.
        const std::string digits = integerDigits + fractionDigits;
        const std::size_t firstNonZero = digits.find_first_not_of('0');
        // Only zero digits can never overflow, so the result is 0 whatever the exponent.
        if (firstNonZero == std::string::npos)
            return boost::json::value(std::int64_t(0));
        long long exponent = 0;
        std::from_chars(exponentText.data() + (exponentText.starts_with('+') ? 1 : 0),
            exponentText.data() + exponentText.size(), exponent);
        const long long magnitude = static_cast<long long>(integerDigits.size()) - 1
            - static_cast<long long>(firstNonZero) + exponent;
        if (magnitude > 0)
            return boost::json::value(nullptr); // ±Infinity, which JSON writes as null
        // An underflow is written as the integer 0, without its sign.
        return boost::json::value(std::int64_t(0));
    }
    // Any other parse failure reads as no number, not as null.
    if (ec != std::errc() || end != normalised.data() + normalised.size())
        return std::nullopt;
    if (!std::isfinite(value))
        return boost::json::value(nullptr);
    return boost::json::value(value);
}

// Each of the five characters a shell still treats specially inside double quotes becomes its
// percent escape, so "a$b" becomes "a%24b"; every other character is copied unchanged.
QString percentEncodeShellSpecials(const QString &url)
{
    QString out;
    out.reserve(url.size());
    for (QChar c : url) {
        switch (c.unicode()) {
        case u'"': out += u"%22"_s; break;
        case u'$': out += u"%24"_s; break;
        case u'`': out += u"%60"_s; break;
        case u'\\': out += u"%5C"_s; break;
        case u'!': out += u"%21"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Collects the clauses of the parts that share one bool clause kind and one trimmed nested path,
// while buildSearchBody groups them.
struct ClauseGroup
{
    QString kind;
    QString nestedPath;
    boost::json::array clauses;
};

} // namespace

const QStringList &boolClauseKinds()
{
    // Built once on first call; later calls return the same list.
    static const QStringList kinds { u"must"_s, u"filter"_s, u"must_not"_s, u"should"_s };
    return kinds;
}

const QStringList &filterTypes()
{
    static const QStringList types { u"match"_s, u"match_phrase"_s, u"term"_s, u"terms"_s, u"prefix"_s,
        u"range"_s, u"regexp"_s, u"text"_s, u"query_string"_s, u"wildcard"_s };
    return types;
}

FilterPart newFilterPart()
{
    return FilterPart {};
}

ConstructorQuery newConstructorQuery()
{
    return ConstructorQuery {};
}

boost::json::object filterPartToJson(const FilterPart &part)
{
    boost::json::object object;
    // An absent type is written as null, while an empty type string stays "".
    object["type"] = part.type ? boost::json::value(toJsonString(*part.type)) : boost::json::value(nullptr);
    object["field"] = toJsonString(part.field);
    object["nestedPath"] = toJsonString(part.nestedPath);
    object["globalType"] = toJsonString(part.globalType);
    object["filterType"] = toJsonString(part.filterType);
    object["value"] = toJsonString(part.value);
    object["rangeFrom"] = toJsonString(part.rangeFrom);
    object["valueFrom"] = toJsonString(part.valueFrom);
    object["rangeTo"] = toJsonString(part.rangeTo);
    object["valueTo"] = toJsonString(part.valueTo);
    // A stored extra member whose key matches one of the record's own is dropped, so the record's
    // value wins and its members come first.
    for (const auto &member : part.extra) {
        if (!object.contains(member.key()))
            object[member.key()] = member.value();
    }
    return object;
}

std::optional<FilterPart> filterPartFromJson(const boost::json::value &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const boost::json::object &object = stored.get_object();
    FilterPart part;
    // Maps each stored key to the record member it fills, so one loop handles every text member.
    struct Member
    {
        std::string_view key;
        QString *target;
    };
    const Member members[] = { { "field", &part.field }, { "nestedPath", &part.nestedPath },
        { "globalType", &part.globalType }, { "filterType", &part.filterType }, { "value", &part.value },
        { "rangeFrom", &part.rangeFrom }, { "valueFrom", &part.valueFrom }, { "rangeTo", &part.rangeTo },
        { "valueTo", &part.valueTo } };
    for (const auto &entry : object) {
        const std::string_view key = entry.key();
        const boost::json::value &value = entry.value();
        // A string type sets it, null leaves it unset, and any other kind of value rejects the
        // whole stored part.
        if (key == "type") {
            if (value.is_string())
                part.type = toQString(value.get_string());
            else if (!value.is_null())
                return std::nullopt;
            continue;
        }
        bool known = false;
        for (const Member &member : members) {
            if (member.key != key)
                continue;
            known = true;
            // Keys missing from the object keep the record's defaults, such as "must" and "match".
            if (value.is_string())
                *member.target = toQString(value.get_string());
            else if (!value.is_null())
                return std::nullopt;
        }
        // Unknown keys go to extra, so filterPartToJson writes them back and a load followed by a
        // store keeps them.
        if (!known)
            part.extra[key] = value;
    }
    return part;
}

void resolveNestedPath(FilterPart &part, const QList<MappingField> &fields)
{
    // An empty field list means the mapping is not known yet, so a nestedPath restored from the
    // history is kept.
    if (fields.isEmpty())
        return;
    // A blank field can have no nested path, so any old one is cleared.
    if (part.field.trimmed().isEmpty()) {
        part.nestedPath.clear();
        return;
    }
    // When fieldNestedPath returns no path, the part gets an empty nestedPath.
    part.nestedPath = fieldNestedPath(fields, part.type, part.field).value_or(QString());
}

void resolveNestedPaths(QList<FilterPart> &parts, const QList<MappingField> &fields)
{
    if (fields.isEmpty())
        return;
    for (FilterPart &part : parts)
        resolveNestedPath(part, fields);
}

void resolveNestedPathByIndex(FilterPart &part, const MappingFieldIndex &fields)
{
    if (fields.fields().isEmpty())
        return;
    // A blank field skips the lookup; a field the index cannot find clears the path, just like a
    // field without a nested path.
    const MappingField *field = part.field.trimmed().isEmpty() ? nullptr : fields.find(part.type, part.field);
    part.nestedPath = field ? field->nestedPath.value_or(QString()) : QString();
}

void resolveNestedPathsByIndex(QList<FilterPart> &parts, const MappingFieldIndex &fields)
{
    if (fields.fields().isEmpty())
        return;
    for (FilterPart &part : parts)
        resolveNestedPathByIndex(part, fields);
}

QStringList normaliseFieldList(const QStringList &names)
{
    QStringList kept;
    // Example: [" a", "a", "", " b "] gives ["a", "b"]; the contains check is linear, so each name
    // is compared with all kept names.
    for (const QString &name : names) {
        const QString trimmed = jsTrimmed(name);
        if (!trimmed.isEmpty() && !kept.contains(trimmed))
            kept.append(trimmed);
    }
    return kept;
}

boost::json::value scalarValue(const QString &text)
{
    // Only the exact lowercase words become booleans; "True" and numbers such as "10" stay strings
    // here.
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return boost::json::value(toJsonString(text));
}

boost::json::array termsValues(const QString &text)
{
    boost::json::array values;
    // Pieces are split on every comma with no quoting, so a term cannot contain a comma; "1, true,
    // ,x" gives [1, true, "x"] once canonicalNumberValue has read the 1.
    const QStringList pieces = text.split(u',');
    for (const QString &raw : pieces) {
        const QString piece = jsTrimmed(raw);
        if (piece.isEmpty())
            continue;
        if (piece == u"true") {
            values.emplace_back(true);
            continue;
        }
        if (piece == u"false") {
            values.emplace_back(false);
            continue;
        }
        const QByteArray utf8 = piece.toUtf8();
        if (std::optional<boost::json::value> number
            = canonicalNumberValue(std::string_view(utf8.constData(), std::size_t(utf8.size())))) {
            values.push_back(std::move(*number));
            continue;
        }
        values.emplace_back(toJsonString(piece));
    }
    return values;
}

std::optional<boost::json::value> numberFromText(const QString &text)
{
    const QString trimmed = jsTrimmed(text);
    // A blank bound reads as 0.
    if (trimmed.isEmpty())
        return boost::json::value(std::int64_t(0));
    for (QChar c : trimmed) {
        // Any non-ASCII character means no number, which also makes the toLatin1 below lossless.
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    const QByteArray latin = trimmed.toLatin1();
    const std::string_view view(latin.constData(), std::size_t(latin.size()));
    // A prefix counts only when a digit position follows it; "0x" alone goes on to decimalNumber
    // and fails at the 'x'. No sign is allowed, so "-0x10" is not a number.
    if (view.size() > 2 && view[0] == '0') {
        // Lowercasing the marker makes "0X1F" read the same as "0x1f".
        const char marker = char(view[1] | 0x20);
        if (marker == 'x')
            return prefixedInteger(view.substr(2), 16);
        if (marker == 'o')
            return prefixedInteger(view.substr(2), 8);
        if (marker == 'b')
            return prefixedInteger(view.substr(2), 2);
    }
    return decimalNumber(view);
}

boost::json::value rangeBoundValue(const QString &text)
{
    // Texts that are not numbers, such as dates or "now-1d", go into the bound as strings.
    if (std::optional<boost::json::value> number = numberFromText(text))
        return std::move(*number);
    return boost::json::value(toJsonString(text));
}

boost::json::object filterPartClause(const FilterPart &part)
{
    // The field goes in untrimmed, as typed.
    const boost::json::string field = toJsonString(part.field);
    // The clause key is filterType as it stands, even a kind not in filterTypes().
    const std::string kind = part.filterType.toStdString();
    boost::json::object inner;
    if (part.filterType == u"terms") {
        inner[field] = termsValues(part.value);
    } else if (part.filterType == u"range") {
        boost::json::object bounds;
        // A blank bound is left out, and the operator keys come from rangeFrom and rangeTo: from
        // "18" with "gte" and an empty to gives {"range":{"age":{"gte":18}}}.
        if (!part.valueFrom.isEmpty())
            bounds[part.rangeFrom.toStdString()] = rangeBoundValue(part.valueFrom);
        if (!part.valueTo.isEmpty())
            bounds[part.rangeTo.toStdString()] = rangeBoundValue(part.valueTo);
        inner[field] = std::move(bounds);
    } else if (part.filterType == u"query_string") {
        // query_string takes the field as default_field and the value as its query, not a
        // field-keyed object.
        inner["default_field"] = field;
        inner["query"] = toJsonString(part.value);
    } else if (filterTypes().contains(part.filterType)) {
        // Known kinds other than the three above get a string or a boolean, never a number.
        inner[field] = scalarValue(part.value);
    } else {
        // Kinds outside filterTypes() always get the plain text, even "true".
        inner[field] = toJsonString(part.value);
    }
    boost::json::object clause;
    clause[kind] = std::move(inner);
    return clause;
}

boost::json::object nestedWrapper(const QString &path, boost::json::array clauses)
{
    boost::json::object nested;
    nested["path"] = toJsonString(path);
    // One clause is used directly as the nested query; several are put under bool.must, so they
    // must all match the same nested object.
    if (clauses.size() == 1) {
        nested["query"] = std::move(clauses.front());
    } else {
        boost::json::object must;
        must["must"] = std::move(clauses);
        boost::json::object boolQuery;
        boolQuery["bool"] = std::move(must);
        nested["query"] = std::move(boolQuery);
    }
    boost::json::object wrapper;
    wrapper["nested"] = std::move(nested);
    return wrapper;
}

boost::json::object buildSearchBody(const ConstructorQuery &query)
{
    // page counts from 1, so page 3 with size 10 gives from 20.
    const double from = (query.page - 1) * query.size;
    boost::json::object body;
    // With no parts the query matches every document.
    if (query.parts.isEmpty()) {
        boost::json::object matchAll;
        matchAll["match_all"] = boost::json::object();
        body["query"] = std::move(matchAll);
    } else {
        // Parts sharing a clause kind and a nested path form one group (one correlated nested
        // condition); groups keep the order of their first part.
        QList<ClauseGroup> groups;
        QHash<QString, qsizetype> groupPositions;
        for (const FilterPart &part : query.parts) {
            const QString path = part.nestedPath.trimmed();
            // The NUL keeps the pair unambiguous: without it "must"+"a" and "mus"+"ta" would give
            // the same key.
            const QString key = part.globalType + QChar(0) + path;
            auto found = groupPositions.constFind(key);
            if (found == groupPositions.constEnd()) {
                // groupPositions maps each key to its group's index in groups, which keeps the
                // first-seen order a QHash would not keep.
                found = groupPositions.insert(key, groups.size());
                groups.append({ part.globalType, path, {} });
            }
            groups[*found].clauses.push_back(filterPartClause(part));
        }
        boost::json::object boolObject;
        for (ClauseGroup &group : groups) {
            const std::string kind = group.kind.toStdString();
            // Creates the kind's list the first time the kind is met, keeping first-use order.
            boost::json::value &slot = boolObject[kind];
            if (!slot.is_array())
                slot = boost::json::array();
            boost::json::array &list = slot.get_array();
            // A nested group becomes one nested wrapper; the clauses of a group without a path go
            // straight into the kind's list. Two "must" parts on path "comments" and one without a
            // path give must: [nested, clause].
            if (!group.nestedPath.isEmpty()) {
                list.push_back(nestedWrapper(group.nestedPath, std::move(group.clauses)));
            } else {
                for (boost::json::value &clause : group.clauses)
                    list.push_back(std::move(clause));
            }
        }
        boost::json::object boolQuery;
        boolQuery["bool"] = std::move(boolObject);
        body["query"] = std::move(boolQuery);
    }
    // numberValue makes a whole size such as 10 print as 10, not 10.0.
    body["size"] = numberValue(query.size);
    body["from"] = numberValue(from);
    const QStringList source = normaliseFieldList(query.sourceFields);
    // An empty source list leaves _source out, so every field is returned.
    if (!source.isEmpty()) {
        boost::json::array names;
        for (const QString &name : source)
            names.emplace_back(toJsonString(name));
        body["_source"] = std::move(names);
    }
    return body;
}

std::optional<QString> searchPath(const ConstructorQuery &query)
{
    const QString index = query.index.trimmed();
    if (index.isEmpty())
        return std::nullopt;
    QStringList types;
    for (const FilterPart &part : query.parts) {
        // Distinct non-empty types in first-seen order: types "a", "b", "a" on index "idx" give
        // "idx/a,b/_search".
        if (part.type && !part.type->isEmpty() && !types.contains(*part.type))
            types.append(*part.type);
    }
    if (types.isEmpty())
        return index + u"/_search"_s;
    return index + u'/' + types.join(u',') + u"/_search"_s;
}

QString shellQuote(const QString &text)
{
    QString quoted = text;
    // Example: it's becomes it'\''s, which closes the quote, adds an escaped quote and opens a new
    // one.
    return quoted.replace(u'\'', u"'\\''"_s);
}

QString constructorCurl(const QString &host, const ConstructorQuery &query)
{
    // Without an index a placeholder URL is shown, so the command can still be read.
    const std::optional<QString> path = searchPath(query);
    // The URL sits between double quotes: characters a shell expands there are percent-encoded,
    // so a name taken from the cluster cannot run a command when the line is pasted.
    const QString url = path ? percentEncodeShellSpecials(joinUrl(host, *path)) : u"<host>/<index>/_search"_s;
    // The pretty-printed body goes inside single quotes, so shellQuote has to escape each quote it
    // contains.
    const QString body = prettyJson(boost::json::value(buildSearchBody(query)));
    return u"curl -sS -X POST \""_s + url + u"\" \\\n"_s + u"  -H \"Content-Type: application/json\" \\\n"_s
        + u"  --data '"_s + shellQuote(body) + u'\'';
}

double hitsTotal(const boost::json::value *total)
{
    // No total member at all counts as 0.
    if (!total)
        return 0;
    // A bare number is taken as the total as it is.
    if (total->is_number())
        return total->to_number<double>();
    if (!total->is_object())
        return 0;
    const boost::json::value *value = jsonMember(*total, "value");
    if (!value)
        return 0;
    if (value->is_number())
        return value->to_number<double>();
    // A boolean value counts as 1 or 0.
    if (value->is_bool())
        return value->get_bool() ? 1 : 0;
    if (value->is_string()) {
        // A string is read with numberFromText, so a blank string gives 0 and "0x10" gives 16.
        const std::optional<boost::json::value> number = numberFromText(toQString(value->get_string()));
        if (number && number->is_number())
            return number->to_number<double>();
        // numberFromText gives null only for Infinity texts, which become an infinite total.
        if (number && number->is_null()) // Infinity
            return std::numeric_limits<double>::infinity();
    }
    return 0;
}

QString filterPartSummary(const FilterPart &part)
{
    // Head parts keep this order and empty ones are skipped, so a part with no type starts with
    // its field.
    QStringList head;
    if (part.type && !part.type->isEmpty())
        head.append(*part.type);
    if (!part.field.isEmpty())
        head.append(part.field);
    if (!part.nestedPath.isEmpty())
        head.append(u"nested:"_s + part.nestedPath);
    if (!part.globalType.isEmpty())
        head.append(part.globalType);
    if (!part.filterType.isEmpty())
        head.append(part.filterType);
    const QString headText = head.join(u' ');
    // Every kind except range shows head and value; with an empty value the head alone is shown.
    if (part.filterType != u"range") {
        if (part.value.isEmpty())
            return headText.trimmed();
        return QString(headText + u' ' + part.value).trimmed();
    }
    QString expression;
    // Only "gte" and "lte" are shown as ≤; any other operator is shown as <. From 18 with gte and
    // to 65 with lt gives "18 ≤ x < 65", and with both bounds blank only "x" is shown.
    if (!part.valueFrom.isEmpty())
        expression += part.valueFrom + (part.rangeFrom == u"gte" ? u" ≤ "_s : u" < "_s);
    expression += u'x';
    if (!part.valueTo.isEmpty())
        expression += (part.rangeTo == u"lte" ? u" ≤ "_s : u" < "_s) + part.valueTo;
    return QString(headText + u' ' + expression).trimmed();
}

} // namespace kvn
