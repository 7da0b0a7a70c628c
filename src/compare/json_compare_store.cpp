/*
 * Persists the two compare slots under one storage key and keeps an in-memory copy that views draw
 * from. Every set or clear takes a turn on the store's operation queue, reads the stored value
 * afresh through readStored, changes one slot, writes the whole value back and passes the result
 * to setSlots, which emits slotsChanged when an entry's id, host, alias or label differs. When
 * storage can report revisions, m_slotsRevision marks the value the slots match, so an unchanged
 * value is neither fetched nor parsed again; noteWritten keeps that mark only when this store's
 * own write is the single change seen. Documents sit behind shared, immutable pointers, so a slot
 * read again keeps its document and views keep their folds.
 */
#include "compare/json_compare_store.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include "i18n/translate.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "platform/stored_text_reader.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Milliseconds since the epoch, the unit of CompareSlotEntry::addedAt.
double nowMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

// An absent alias is written as JSON null, which readEntryOf reads back as no alias since it
// accepts only a string.
boost::json::value optionalText(const std::optional<QString> &text)
{
    return text ? boost::json::value(toJsonString(*text)) : boost::json::value(nullptr);
}

// An empty slot is written as null; an entry without a document gets a null data member, matching
// what readEntryOf gives when data is missing.
boost::json::value writeEntry(const std::optional<CompareSlotEntry> &entry)
{
    if (!entry)
        return nullptr;
    boost::json::object object;
    object["id"] = toJsonString(entry->id);
    object["host"] = toJsonString(entry->host);
    object["alias"] = optionalText(entry->alias);
    object["label"] = toJsonString(entry->label);
    object["addedAt"] = entry->addedAt;
    object["data"] = entry->data ? *entry->data : boost::json::value(nullptr);
    return object;
}

// Returns a reference, so callers can assign or reset the chosen slot in a local copy before it is
// written.
std::optional<CompareSlotEntry> &slotOf(CompareSlots &slots, CompareSide side)
{
    return side == CompareSide::Left ? slots.left : slots.right;
}

} // namespace

QString compareSideName(CompareSide side)
{
    return side == CompareSide::Left ? u"left"_s : u"right"_s;
}

// Names match exactly, case included: "Left" gives nullopt.
std::optional<CompareSide> compareSideFromName(const QString &name)
{
    if (name == u"left")
        return CompareSide::Left;
    if (name == u"right")
        return CompareSide::Right;
    return std::nullopt;
}

QString compareModeName(CompareMode mode)
{
    return mode == CompareMode::Diff ? u"diff"_s : u"full"_s;
}

QString slotSetResultName(SlotSetResult result)
{
    return result == SlotSetResult::Set ? u"set"_s : u"replaced"_s;
}

namespace {

// One stored entry; `Value` is const, or the stored value is spent and its document is moved out
// instead of copied.
template<typename Value>
std::optional<CompareSlotEntry> readEntryOf(Value &stored, double now)
{
    // Drops anything that is not an object or lacks a non-empty text id or a text host; an empty
    // host is still accepted.
    if (!stored.is_object())
        return std::nullopt;
    const boost::json::value *id = jsonMember(stored, "id");
    const boost::json::value *host = jsonMember(stored, "host");
    if (!id || !id->is_string() || id->get_string().empty() || !host || !host->is_string())
        return std::nullopt;
    CompareSlotEntry entry;
    entry.id = toQString(id->get_string());
    entry.host = toQString(host->get_string());
    const boost::json::value *alias = jsonMember(stored, "alias");
    // An alias that is blank after trimming counts as none, but a kept alias is stored untrimmed.
    if (alias && alias->is_string() && !toQString(alias->get_string()).trimmed().isEmpty())
        entry.alias = toQString(alias->get_string());
    const boost::json::value *label = jsonMember(stored, "label");
    // A missing, non-text or empty label falls back to noIdCompareLabel.
    entry.label = label && label->is_string() && !label->get_string().empty() ? toQString(label->get_string())
                                                                              : noIdCompareLabel;
    const boost::json::value *addedAt = jsonMember(stored, "addedAt");
    // A missing or non-numeric time becomes `now`, so the same stored entry can read with a
    // different time each read.
    entry.addedAt = addedAt && addedAt->is_number() ? addedAt->to_number<double>() : now;
    // With a const Value this is a const pointer, so only a non-const stored value can have its
    // document moved out; the moved-from member stays in the spent value.
    auto *data = stored.get_object().if_contains("data");
    // entry.data is set on every path; a missing data member becomes a null document, not a null
    // pointer.
    if (!data)
        entry.data = std::make_shared<const boost::json::value>(nullptr);
    else if constexpr (std::is_const_v<Value>)
        entry.data = std::make_shared<const boost::json::value>(*data);
    else
        entry.data = std::make_shared<const boost::json::value>(std::move(*data));
    return entry;
}

template<typename Value>
CompareSlots readSlotsOf(Value &stored, double now)
{
    CompareSlots slots;
    // Object form: left and right are read independently, so one invalid entry empties only its
    // own slot.
    if (stored.is_object()) {
        auto *left = stored.get_object().if_contains("left");
        auto *right = stored.get_object().if_contains("right");
        if (left)
            slots.left = readEntryOf(*left, now);
        if (right)
            slots.right = readEntryOf(*right, now);
        return slots;
    }
    // List form: invalid elements are skipped, the first valid one fills A and the second fills B,
    // and the rest are ignored. E.g. [bad, x, y, z] gives A = x, B = y.
    if (stored.is_array()) {
        for (auto &element : stored.get_array()) {
            std::optional<CompareSlotEntry> entry = readEntryOf(element, now);
            if (!entry)
                continue;
            if (!slots.left) {
                slots.left = std::move(entry);
            } else {
                slots.right = std::move(entry);
                break;
            }
        }
    }
    // Any other kind of value, such as null, text or a number, gives two empty slots.
    return slots;
}

} // namespace

std::optional<CompareSlotEntry> readCompareEntry(const boost::json::value &stored, double now)
{
    return readEntryOf(stored, now);
}

CompareSlots readCompareSlots(const boost::json::value &stored, double now)
{
    return readSlotsOf(stored, now);
}

// The named rvalue is an lvalue here, so readSlotsOf sees a non-const Value and moves each
// document out.
CompareSlots readCompareSlots(boost::json::value &&stored, double now)
{
    return readSlotsOf(stored, now);
}

// Both keys are always written, null for an empty slot, so the output is always the object form.
boost::json::value writeCompareSlots(const CompareSlots &slots)
{
    boost::json::object object;
    object["left"] = writeEntry(slots.left);
    object["right"] = writeEntry(slots.right);
    return object;
}

QString compareLabelOf(const boost::json::value &document)
{
    // The hit's _id as the results table shows it: a text as it is, a number in its number text.
    const boost::json::value *id = document.is_object() ? jsonMember(document, "_id") : nullptr;
    QString label;
    if (id && id->is_string())
        label = toQString(id->get_string());
    else if (id && id->is_number())
        label = numberQText(*id);
    else if (id && id->is_bool())
        label = id->get_bool() ? u"true"_s : u"false"_s;
    else if (id && !id->is_null())
        label = compactJson(*id);
    // An empty text _id, a null or missing _id, or a non-object document all end as
    // noIdCompareLabel.
    return label.isEmpty() ? noIdCompareLabel : label;
}

CompareSlotEntry makeCompareEntry(
    const QString &host, const std::optional<QString> &alias, boost::json::value document, double now)
{
    CompareSlotEntry entry;
    // The fresh id is what lets sameEntry and the fold memory tell one document from the next,
    // even when both carry the same _id.
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.host = host.trimmed();
    if (alias && !alias->trimmed().isEmpty())
        entry.alias = alias->trimmed();
    entry.label = compareLabelOf(document);
    entry.addedAt = now;
    entry.data = std::make_shared<const boost::json::value>(std::move(document));
    return entry;
}

JsonCompareStore::JsonCompareStore(StorageAdapter &storage, PlatformAdapter &platform, DialogService &dialogs,
    HitOriginSource *hitOrigin, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_platform(platform)
    , m_dialogs(dialogs)
    , m_hitOrigin(hitOrigin)
{ }

JsonCompareStore::~JsonCompareStore() = default;

const std::optional<CompareSlotEntry> &JsonCompareStore::slot(CompareSide side) const
{
    return side == CompareSide::Left ? m_slots.left : m_slots.right;
}

namespace {

// The stored slots without their documents: enough to tell whether an entry changed.
boost::json::value withoutDocuments(const boost::json::value &stored)
{
    // Keeps every member of an entry except data; a non-object entry passes through unchanged and
    // readEntryOf drops it later.
    const auto entryHead = [](const boost::json::value &entry) {
        if (!entry.is_object())
            return entry;
        boost::json::object head;
        for (const auto &member : entry.get_object()) {
            if (member.key() != "data")
                head.emplace(member.key(), member.value());
        }
        return boost::json::value(std::move(head));
    };
    // Mirrors both stored forms, so reading the result picks the same entries as reading the full
    // value would.
    if (stored.is_object()) {
        boost::json::object heads;
        for (const auto &member : stored.get_object())
            heads.emplace(member.key(), entryHead(member.value()));
        return heads;
    }
    if (stored.is_array()) {
        boost::json::array heads;
        for (const boost::json::value &element : stored.get_array())
            heads.push_back(entryHead(element));
        return heads;
    }
    return stored;
}

bool sameEntry(const std::optional<CompareSlotEntry> &a, const std::optional<CompareSlotEntry> &b);

} // namespace

QCoro::Task<> JsonCompareStore::load()
{
    // The store may be destroyed while suspended; `self` then becomes null, and each resume checks
    // it before touching members.
    QPointer<JsonCompareStore> self(this);
    // Loading is shown while waiting for the queue's turn as well, since a set or clear ahead may
    // be running.
    setLoading(true);
    const OperationQueue::Turn turn = co_await m_queue.enter();
    // The message is carried out of the handler because co_await may not appear inside a catch
    // block.
    std::optional<QString> failure;
    try {
        ReadSlots read = co_await readStored();
        if (!self)
            co_return;
        m_slotsRevision = read.revision;
        setSlots(std::move(read.slots));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    setLoading(false);
    // Shown once until a read succeeds again; the slots stay as they were, so nothing is lost.
    if (failure && !m_readFailureShown) {
        m_readFailureShown = true;
        // Only std::exception failures are reported; loading is already off when the dialog opens.
        co_await m_dialogs.showMessage(*failure);
    }
}

QCoro::Task<SlotSetResult> JsonCompareStore::setFromHit(CompareSide side, boost::json::value hit)
{
    QPointer<JsonCompareStore> self(this);
    HitOrigin origin;
    // With no origin source the entry gets an empty host and no alias.
    if (m_hitOrigin)
        origin = co_await m_hitOrigin->currentHitOrigin();
    // The store is gone: nothing is stored, and Set is returned only so the task has a value.
    if (!self)
        co_return SlotSetResult::Set;
    // A hit of an answer held in an arena would keep the whole arena alive: the slot gets its own copy.
    boost::json::value own(std::move(hit), boost::json::storage_ptr());
    // The id and time are made before putEntry waits for its turn, so addedAt is when the request
    // was made.
    co_return co_await putEntry(side, makeCompareEntry(origin.host, origin.alias, std::move(own), nowMs()));
}

QCoro::Task<SlotSetResult> JsonCompareStore::setFromManual(CompareSide side, boost::json::value document)
{
    co_return co_await putEntry(
        side, makeCompareEntry(manualCompareHost, std::nullopt, std::move(document), nowMs()));
}

QCoro::Task<SlotSetResult> JsonCompareStore::putEntry(CompareSide side, CompareSlotEntry entry)
{
    QPointer<JsonCompareStore> self(this);
    const OperationQueue::Turn turn = co_await m_queue.enter();
    // Reads storage rather than m_slots, so a change another writer made to the other slot
    // survives; a read that throws leaves nothing written.
    CompareSlots slots = co_await readSlots();
    // Replaced is reported whenever the slot held anything before, even the same document.
    const bool wasFilled = slotOf(slots, side).has_value();
    slotOf(slots, side) = std::move(entry);
    // Taken just before the write, so noteWritten can tell whether only this write happened in
    // between.
    const std::optional<StoredRevision> before = revisionNow();
    co_await m_storage.set(StorageKeys::jsonCompare, writeCompareSlots(slots));
    // The store is gone after the write: the value is stored, but nothing in memory is updated.
    if (!self)
        co_return wasFilled ? SlotSetResult::Replaced : SlotSetResult::Set;
    setSlots(std::move(slots));
    noteWritten(before);
    co_return wasFilled ? SlotSetResult::Replaced : SlotSetResult::Set;
}

QCoro::Task<> JsonCompareStore::clearSide(CompareSide side)
{
    QPointer<JsonCompareStore> self(this);
    const OperationQueue::Turn turn = co_await m_queue.enter();
    CompareSlots slots = co_await readSlots();
    // Clearing an already empty slot still writes the value back.
    slotOf(slots, side).reset();
    const std::optional<StoredRevision> before = revisionNow();
    co_await m_storage.set(StorageKeys::jsonCompare, writeCompareSlots(slots));
    if (!self)
        co_return;
    setSlots(std::move(slots));
    noteWritten(before);
}

QCoro::Task<bool> JsonCompareStore::clearAll()
{
    QPointer<JsonCompareStore> self(this);
    // The confirmation is asked before the queue turn, so an open dialog does not hold up other
    // operations.
    const bool confirmed = co_await m_platform.confirm(
        translate(u"compare.confirmClear"_s), translate(u"common.confirmTitle"_s));
    if (!confirmed || !self)
        co_return false;
    const OperationQueue::Turn turn = co_await m_queue.enter();
    const std::optional<StoredRevision> before = revisionNow();
    // The key is removed rather than written with two empty slots.
    co_await m_storage.remove(StorageKeys::jsonCompare);
    if (self) {
        setSlots({});
        noteWritten(before);
    }
    // True even when the store went away after the removal, since the stored slots are gone either
    // way.
    co_return true;
}

// The mode lives in memory only and is never written to storage; an unchanged mode emits nothing.
void JsonCompareStore::setMode(CompareMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged(mode);
}

// Revisions and text reads exist only when the storage adapter is also a StoredTextReader;
// otherwise revisionNow is always empty and readStored uses get.
StoredTextReader *JsonCompareStore::textReader() const
{
    return dynamic_cast<StoredTextReader *>(&m_storage);
}

std::optional<StoredRevision> JsonCompareStore::revisionNow() const
{
    // Only PlatformError is swallowed; other exceptions reach the caller.
    try {
        if (StoredTextReader *reader = textReader())
            return reader->revision(StorageKeys::jsonCompare);
    } catch (const PlatformError &) {
        // Unknown: the next read reads the value.
    }
    return std::nullopt;
}

QCoro::Task<JsonCompareStore::ReadSlots> JsonCompareStore::readStored()
{
    QPointer<JsonCompareStore> self(this);
    ReadSlots read;
    boost::json::value stored;
    if (StoredTextReader *reader = textReader()) {
        // The mark comes first: a write after it only makes the next read read again.
        read.revision = reader->revision(StorageKeys::jsonCompare);
        // An unknown revision never matches, so the value is then fetched and read.
        if (read.revision && read.revision == m_slotsRevision) {
            // Unchanged since the slots were taken from it or written.
            m_readFailureShown = false;
            // Returning m_slots shares its documents; nothing is fetched or parsed.
            read.slots = m_slots;
            co_return read;
        }
        std::optional<QByteArray> text = co_await reader->getText(StorageKeys::jsonCompare);
        if (!self)
            co_return read;
        // A successful fetch re-arms the once-only failure message, even if the text then fails to
        // parse.
        m_readFailureShown = false;
        if (text) {
            // Text that does not parse reads as no value, as the store's own reading does.
            JsonParseResult parsed = co_await parseJsonInBackground(std::move(*text));
            if (!self)
                co_return read;
            if (parsed.ok())
                stored = std::move(*parsed.value);
        }
    } else {
        stored = co_await m_storage.get(StorageKeys::jsonCompare);
        if (!self)
            co_return read;
        m_readFailureShown = false;
    }
    // Slots that hold what they held keep their documents: copying a large document only to
    // drop it again would hold up the tab.
    const CompareSlots heads = readCompareSlots(withoutDocuments(stored), nowMs());
    // Heads are cheap to compare; when both match, m_slots is returned with its documents,
    // otherwise the value is read in full, moving documents out. E.g. another writer replaced B:
    // heads.right has a new id, so the full read runs.
    read.slots = sameEntry(heads.left, m_slots.left) && sameEntry(heads.right, m_slots.right)
        ? m_slots
        : readCompareSlots(std::move(stored), nowMs());
    // The remaining value goes to releaseInBackground instead of being destroyed when this frame
    // ends.
    releaseInBackground(std::make_unique<const boost::json::value>(std::move(stored)));
    co_return read;
}

QCoro::Task<CompareSlots> JsonCompareStore::readSlots()
{
    ReadSlots read = co_await readStored();
    co_return std::move(read.slots);
}

void JsonCompareStore::noteWritten(const std::optional<StoredRevision> &before)
{
    // Written by this store alone: the file's version is the same as before the write, and the
    // key was written once more. Anything else, and the next read reads the value.
    const std::optional<StoredRevision> after = revisionNow();
    // E.g. before {fileVersion 3, writes 7} and after {3, 8} keeps the mark; after {4, 1} or {3,
    // 9}, or either side unknown, clears it.
    m_slotsRevision = before && after && after->fileVersion == before->fileVersion && after->writes == before->writes + 1
        ? after
        : std::nullopt;
}

namespace {

// The same stored entry: its id is new for every document put into a slot. The time is left
// out, since an entry stored without one reads with the current time.
bool sameEntry(const std::optional<CompareSlotEntry> &a, const std::optional<CompareSlotEntry> &b)
{
    // Two empty slots match; one empty and one filled do not.
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->host == b->host && a->alias == b->alias && a->label == b->label;
}

} // namespace

void JsonCompareStore::setSlots(CompareSlots slots)
{
    // An entry read again keeps its document, so views go on drawing it as they were (folds,
    // scroll position) instead of comparing it afresh.
    bool changed = false;
    // `held` and `read` are copied pointers, so moving through them moves from `slots` into
    // m_slots.
    for (auto [held, read] : { std::pair { &m_slots.left, &slots.left }, std::pair { &m_slots.right, &slots.right } }) {
        if (sameEntry(*held, *read))
            continue;
        *held = std::move(*read);
        changed = true;
    }
    if (changed)
        Q_EMIT slotsChanged();
}

std::vector<std::vector<quint32>> JsonCompareStore::foldedNodes(CompareSide side) const
{
    const Folds &folds = side == CompareSide::Left ? m_leftFolds : m_rightFolds;
    const auto &entry = slot(side);
    // Folds apply only while the slot holds the entry they were saved for; a new id means a new
    // document whose positions differ.
    if (!entry || entry->id != folds.entryId)
        return {};
    return folds.nodes;
}

void JsonCompareStore::setFoldedNodes(CompareSide side, std::vector<std::vector<quint32>> nodes)
{
    const auto &entry = slot(side);
    Folds &folds = side == CompareSide::Left ? m_leftFolds : m_rightFolds;
    // Setting folds for an empty side clears them and drops the given nodes.
    folds.entryId = entry ? entry->id : QString();
    folds.nodes = entry ? std::move(nodes) : std::vector<std::vector<quint32>>();
}

void JsonCompareStore::setLoading(bool loading)
{
    // Emits only on a real change, so repeated calls with the same value are silent.
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged(loading);
}

} // namespace kvn
