#pragma once

#include <boost/json/value.hpp>

#include <qcoro/qcorotask.h>

namespace kvn {

class Catalogue;
class DesktopServices;
class DialogService;
class PlatformAdapter;
class StorageAdapter;

// Slot A or B of the JSON compare tab.
enum class HitCompareSlot : quint8 { A, B };

// What the results grid may do with the compare tab; the shell wires it to the compare store and
// the navigation, so the results views know nothing of either.
class HitCompareLink
{
public:
    virtual ~HitCompareLink() = default;
    // Stores the hit in the slot; throws when it cannot be stored.
    virtual QCoro::Task<> setFromHit(HitCompareSlot slot, boost::json::value hit) = 0;
    // Both slots hold a document.
    virtual bool canCompare() const = 0;
    virtual void openCompareTab() = 0;
};

// The services the results views use; all outlive the views.
struct ResultsServices
{
    const Catalogue &catalogue;
    PlatformAdapter &platform; // the CSV save dialog
    DesktopServices &desktop; // the clipboard
    StorageAdapter &storage; // the preferred view
    HitCompareLink *compare = nullptr; // no compare buttons without it
    DialogService *dialogs = nullptr; // tells why a hit could not be put into compare
};

} // namespace kvn
