#pragma once

#include <optional>

#include <QStringList>
#include <QStringView>

namespace kvn {

// MAJOR.MINOR.PATCH with an optional pre-release ("-beta.2") and build part ("+abc", ignored).
struct SemanticVersion
{
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease;
};

// A leading "v" is allowed; anything else that is not a semantic version gives nothing.
std::optional<SemanticVersion> parseSemanticVersion(QStringView text);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`, by the
// precedence rules of semantic versioning ("2.10.0" is newer than "2.9.9", "1.0.0-rc.1" older
// than "1.0.0").
int compareSemanticVersions(const SemanticVersion &a, const SemanticVersion &b);

} // namespace kvn
