#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "compare/operation_queue.h"
#include "platform/stored_text_reader.h"

namespace kvn {

class DialogService;
class PlatformAdapter;
class StorageAdapter;

enum class CompareSide : quint8 { Left, Right };
enum class CompareMode : quint8 { Diff, Full };
enum class SlotSetResult : quint8 { Set, Replaced };

// "left"/"right", "diff"/"full", "set"/"replaced"; nothing for an unknown text.
QString compareSideName(CompareSide side);
std::optional<CompareSide> compareSideFromName(const QString &name);
QString compareModeName(CompareMode mode);
QString slotSetResultName(SlotSetResult result);

// One document in slot A or B.
struct CompareSlotEntry
{
    QString id;
    QString host; // the connection's host for a result hit, "manual" for a pasted document
    std::optional<QString> alias; // saved name of that host
    QString label; // the hit's _id, or "(no _id)"
    double addedAt = 0; // ms since the epoch
    // Shared and never changed, so views may keep drawing it while the slots are replaced.
    std::shared_ptr<const boost::json::value> data;
};

struct CompareSlots
{
    std::optional<CompareSlotEntry> left;
    std::optional<CompareSlotEntry> right;
};

inline const QString manualCompareHost = QStringLiteral("manual");
inline const QString noIdCompareLabel = QStringLiteral("(no _id)");

// The stored value: {"left": entry or null, "right": entry or null}, or the older list whose
// first two valid entries are A and B. Entries without a text id or host are dropped; a value of
// any other kind reads as two empty slots. `nowMs` stands in for a missing time.
CompareSlots readCompareSlots(const boost::json::value &stored, double nowMs);
// The same, moving the documents out of a stored value that is spent afterwards.
CompareSlots readCompareSlots(boost::json::value &&stored, double nowMs);
std::optional<CompareSlotEntry> readCompareEntry(const boost::json::value &stored, double nowMs);
boost::json::value writeCompareSlots(const CompareSlots &slots);
// A new entry with a fresh id; host and alias trimmed, a blank alias is none.
CompareSlotEntry makeCompareEntry(
    const QString &host, const std::optional<QString> &alias, boost::json::value document, double nowMs);
// The hit's _id as text; "(no _id)" when it has none.
QString compareLabelOf(const boost::json::value &document);

// Where a result hit comes from: the connection's host and its saved name. The shell supplies
// it, loading the saved servers first when they are not loaded yet.
struct HitOrigin
{
    QString host;
    std::optional<QString> alias;
};

class HitOriginSource
{
public:
    virtual ~HitOriginSource() = default;
    virtual QCoro::Task<HitOrigin> currentHitOrigin() = 0;
};

// The two persisted compare slots ("kvn_json_compare") and the compare tab's mode. Storage is the
// authority: every set and clear reads the slots first, and these read-change-write operations
// run one after the other, so a set of A and a set of B close together both survive.
//
// A failed read is not an empty value: `load` then keeps the slots as they were and reports the
// failure once in a message dialog; a set or clear whose read fails writes nothing and throws.
class JsonCompareStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsonCompareStore)

public:
    static inline const QString storeId = QStringLiteral("jsonCompare");

    JsonCompareStore(StorageAdapter &storage, PlatformAdapter &platform, DialogService &dialogs,
        HitOriginSource *hitOrigin = nullptr, QObject *parent = nullptr);
    ~JsonCompareStore() override;

    void setHitOriginSource(HitOriginSource *source) { m_hitOrigin = source; }

    const std::optional<CompareSlotEntry> &left() const { return m_slots.left; }
    const std::optional<CompareSlotEntry> &right() const { return m_slots.right; }
    const std::optional<CompareSlotEntry> &slot(CompareSide side) const;
    CompareMode mode() const { return m_mode; }
    bool loading() const { return m_loading; }
    bool canCompare() const { return m_slots.left && m_slots.right; }

    QCoro::Task<> load();
    // Throws PlatformError when the slots cannot be read or written; the slots then stay.
    QCoro::Task<SlotSetResult> setFromHit(CompareSide side, boost::json::value hit);
    QCoro::Task<SlotSetResult> setFromManual(CompareSide side, boost::json::value document);
    QCoro::Task<> clearSide(CompareSide side);
    // Asks first; true when confirmed and both slots were emptied.
    QCoro::Task<bool> clearAll();
    void setMode(CompareMode mode);

    // The folded branches of a side's tree (positions from the root), kept in memory while the
    // slot holds the same document, so the reopened tab draws it as it was left.
    std::vector<std::vector<quint32>> foldedNodes(CompareSide side) const;
    void setFoldedNodes(CompareSide side, std::vector<std::vector<quint32>> nodes);

Q_SIGNALS:
    // left, right (and so canCompare) changed.
    void slotsChanged();
    void modeChanged(CompareMode mode);
    void loadingChanged(bool loading);

private:
    struct ReadSlots
    {
        CompareSlots slots;
        std::optional<StoredRevision> revision; // of the value read; none when unknown
    };
    StoredTextReader *textReader() const;
    std::optional<StoredRevision> revisionNow() const;
    QCoro::Task<ReadSlots> readStored();
    QCoro::Task<CompareSlots> readSlots();
    void noteWritten(const std::optional<StoredRevision> &before);
    QCoro::Task<SlotSetResult> putEntry(CompareSide side, CompareSlotEntry entry);
    void setSlots(CompareSlots slots);
    void setLoading(bool loading);

    StorageAdapter &m_storage;
    PlatformAdapter &m_platform;
    DialogService &m_dialogs;
    HitOriginSource *m_hitOrigin;
    OperationQueue m_queue;
    CompareSlots m_slots;
    // The stored value `m_slots` were read from or written as: while it has not changed, reading
    // it gives them back without parsing the documents anew.
    std::optional<StoredRevision> m_slotsRevision;
    struct Folds
    {
        QString entryId;
        std::vector<std::vector<quint32>> nodes;
    };
    Folds m_leftFolds;
    Folds m_rightFolds;
    CompareMode m_mode = CompareMode::Diff;
    bool m_loading = false;
    bool m_readFailureShown = false;
};

} // namespace kvn
