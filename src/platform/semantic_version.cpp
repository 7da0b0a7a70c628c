/*
 * Parses semantic version text with one regular expression into numeric major, minor and patch
 * plus dot-split pre-release identifiers, then orders two parsed versions by semver precedence.
 * Build metadata is matched but not kept, so it never affects ordering.
 */
#include "platform/semantic_version.h"

#include <algorithm>

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

bool isNumeric(QStringView identifier)
{
    // An empty identifier is not numeric.
    return !identifier.isEmpty()
        && std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int compareIdentifiers(const QString &a, const QString &b)
{
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (aNumeric != bNumeric)
        return aNumeric ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<SemanticVersion> parseSemanticVersion(QStringView text)
{
    // Each core number is "0" or a non-zero digit followed by at most 17 digits, so 18 digits at
    // most, which always fits quint64 in toULongLong. Numeric pre-release identifiers may not
    // start with a zero, but alphanumeric ones may start with digits.
    static const QRegularExpression pattern(
        uR"(^v?(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17}))"
        uR"((?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
        uR"((?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"_s);
    // Leading and trailing whitespace is trimmed before matching.
    const QRegularExpressionMatch match = pattern.match(text.trimmed().toString());
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    version.major = match.capturedView(1).toULongLong();
    version.minor = match.capturedView(2).toULongLong();
    version.patch = match.capturedView(3).toULongLong();
    // Group 4 exists only after "-": "v1.2.3-beta.2+abc" gives 1, 2, 3 and ["beta", "2"].
    if (match.hasCaptured(4))
        version.preRelease = match.captured(4).split(u'.');
    return version;
}

int compareSemanticVersions(const SemanticVersion &a, const SemanticVersion &b)
{
    for (const auto &[x, y] : { std::pair { a.major, b.major }, { a.minor, b.minor }, { a.patch, b.patch } }) {
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A release is newer than any of its pre-releases.
    if (a.preRelease.isEmpty() != b.preRelease.isEmpty())
        return a.preRelease.isEmpty() ? 1 : -1;
    // Identifiers compare pairwise: "alpha.1" vs "alpha.beta" ends at "1" < "beta".
    const qsizetype common = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int order = compareIdentifiers(a.preRelease.at(i), b.preRelease.at(i)))
            return order < 0 ? -1 : 1;
    }
    // With an equal common prefix, the longer list is newer: "alpha" < "alpha.1".
    if (a.preRelease.size() != b.preRelease.size())
        return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
    return 0;
}

} // namespace kvn
