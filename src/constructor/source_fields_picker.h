#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "constructor/field_hint_list.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kvn {

class Catalogue;
class ClusterDataStore;
class ConstructorStore;
class InputWithClear;
class PlatformAdapter;
struct MappingField;

// The `_source` chooser beside the index field: "All" while every field is returned, else one
// chip per chosen name (click to edit in place, × to remove), "Add field" and "Clear" (asks
// first). The input suggests the mapping's fields not chosen yet.
class SourceFieldsPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceFieldsPicker)

public:
    SourceFieldsPicker(ConstructorStore &store, ClusterDataStore &clusterData, PlatformAdapter &platform,
        const Catalogue &catalogue, QWidget *parent = nullptr);
    ~SourceFieldsPicker() override;

    bool isEditing() const { return m_open; }
    std::optional<int> editedPosition() const { return m_edited; }
    InputWithClear *input() const { return m_input; }
    FieldHintList *suggestionList() const { return m_hints.data(); }
    QList<MappingField> suggestions() const;

    void openForAdding();
    void openForEditing(int position);
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void rebuild();
    void placeChipsAheadOfInput();
    QWidget *createChip(int position, const QString &text);
    void updateSuggestions();
    void updateMark();
    void commit(const QString &name);
    void clearAll();
    void suggestFromStart();

    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    PlatformAdapter &m_platform;
    const Catalogue &m_catalogue;

    QLabel *m_label = nullptr;
    QHBoxLayout *m_row = nullptr;
    QList<QWidget *> m_chips;
    QStringList m_chipNames;
    InputWithClear *m_input = nullptr;
    QToolButton *m_all = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_clear = nullptr;
    QPointer<FieldHintList> m_hints;

    bool m_open = false;
    std::optional<int> m_edited;
    bool m_suggesting = false;
    int m_highlight = 0;
};

} // namespace kvn
