#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "constructor/cluster_data.h"

class QComboBox;
class QLabel;

namespace kvn {

class Catalogue;
class ClusterDataStore;
class ConstructorStore;
class FieldHintList;
class IconRemoveButton;
class InputWithClear;
class QueryFilters;
struct FilterPart;

// One filter part as a row: mapping type, field with suggestions, clause, query kind, the value
// inputs that fit the kind and the field, remove, and the nested badge. Every edit goes to the
// store at once; the row shows the store's part.
class FilterRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilterRow)

public:
    static constexpr int maxSuggestions = 30;

    FilterRow(int position, ConstructorStore &store, ClusterDataStore &clusterData, QueryFilters &filters,
        const Catalogue &catalogue, QWidget *parent = nullptr);
    ~FilterRow() override;

    int position() const { return m_position; }
    InputWithClear *fieldInput() const { return m_field; }
    FieldHintList *suggestionList() const;
    int highlight() const { return m_highlight; }

    // Shows the store's part and the mapping as they are now.
    void sync();
    void setSuggestionsOpen(bool open);
    // Below the narrow-window width the row is a bordered block whose inputs take the whole width.
    void setWrapped(bool wrapped);
    bool isWrapped() const { return m_wrapped; }
    // The least width the row needs on one line.
    int lineWidth() const;
    void retranslate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FilterPart part() const;
    void save(const FilterPart &part);
    // Worked out once per field text, type and mapping, however often a keystroke asks.
    const QList<MappingField> &suggestions() const;
    void updateSuggestions();
    void pick(int entry);
    void editField(const QString &text);
    void arrange(bool wrapped);
    void setChoices(QComboBox *box, const QStringList &values, const QStringList &texts);

    int m_position;
    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    QueryFilters &m_filters;
    const Catalogue &m_catalogue;

    QComboBox *m_type = nullptr;
    InputWithClear *m_field = nullptr;
    QComboBox *m_clause = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_rangeFrom = nullptr;
    InputWithClear *m_valueFrom = nullptr;
    QComboBox *m_rangeTo = nullptr;
    InputWithClear *m_valueTo = nullptr;
    QComboBox *m_boolean = nullptr;
    InputWithClear *m_value = nullptr;
    IconRemoveButton *m_remove = nullptr;
    QLabel *m_nested = nullptr;
    QPointer<FieldHintList> m_hints;
    mutable QList<MappingField> m_suggestions;
    mutable MappingFieldIndexPtr m_suggestionsIndex;
    mutable QString m_suggestionsText;
    mutable std::optional<QString> m_suggestionsType;
    bool m_open = false;
    bool m_wrapped = false;
    int m_highlight = 0;
};

} // namespace kvn
