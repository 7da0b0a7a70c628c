#pragma once

#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

// The folder the running executable was unpacked into with `dpkg -x`, when it can be replaced
// without the package manager: the executable is <root>/usr/bin/<name>, <root> is not the system
// root, <root> and <root>/usr are writable, and <root>/usr holds only the package's `bin` and
// `share` with nothing but the executable in `bin`. Nothing otherwise.
std::optional<QString> portableInstallRoot(const QString &executablePath);

// Unpacks a verified Debian package next to <root>/usr and swaps the two `usr` trees in one
// rename, so a crash or a full disk leaves either the old or the new files, never a mix. The old
// tree is removed afterwards; the running process keeps its open files. Throws with the reason,
// leaving the folder unchanged, when the package cannot be unpacked or is not a Korvane package
// (no usr/bin/<executable name>, or anything outside usr/).
QCoro::Task<> replaceInstallFolder(QString package, QString root, QString executableName);

} // namespace kvn
