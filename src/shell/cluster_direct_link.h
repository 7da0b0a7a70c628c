#pragma once

#include <QString>

namespace kvn {

class DirectQueryStore;
class Navigation;

// "Direct query" on an index of the Cluster tab: the direct form prepared for that index (the
// "Search" template first unless the form already takes an index) and its tab shown. Nothing
// is sent.
void openIndexInDirectQuery(DirectQueryStore &direct, Navigation &navigation, const QString &index);

} // namespace kvn
