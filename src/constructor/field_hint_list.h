#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QPointer>

#include "constructor/cluster_data.h"

namespace kvn {

// The suggestions of a field input as rows of a model over the matched fields: a keystroke hands
// over the list (shared, not copied) and only the rows on screen are ever painted.
class FieldHintModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldHintModel)

public:
    // The mapping type shown at the row's right end.
    static constexpr int typeRole = Qt::UserRole + 1;

    explicit FieldHintModel(QObject *parent = nullptr);
    ~FieldHintModel() override;

    void setFields(QList<MappingField> fields, bool showIndexType);
    const QList<MappingField> &fields() const { return m_fields; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<MappingField> m_fields;
    bool m_showIndexType = false;
};

// The list of field-name suggestions under a field input: the name, and its mapping type
// right-aligned and dimmed. It never takes the focus, so the input keeps it while the user picks.
class FieldHintList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldHintList)

public:
    static constexpr int rowHeight = 24;

    explicit FieldHintList(QWidget *parent = nullptr);
    ~FieldHintList() override;

    // Floats the list under `anchor` (the input it suggests for), over what follows it, so
    // opening it moves nothing: a child of the page the anchor scrolls with (or of its window),
    // kept under the anchor while the layout moves it, above the anchor when there is no room
    // below. Without an anchor the list sits wherever its parent's layout puts it.
    void setAnchor(QWidget *anchor);

    // Shows `fields` with `highlight` marked, at most `visibleRows` rows high (the rest scrolls);
    // hidden when there is nothing to suggest. `showIndexType`: a field without a type shows its
    // mapping type name instead.
    void showFields(QList<MappingField> fields, int highlight, int visibleRows, bool showIndexType);

    int count() const;
    QString nameAt(int row) const;
    int highlightedRow() const;

Q_SIGNALS:
    // A mouse press on a suggestion.
    void rowPressed(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *floatHost() const;
    void place();
    void watchAnchor(QWidget *host);

    FieldHintModel *m_model;
    QPointer<QWidget> m_anchor;
    QList<QPointer<QWidget>> m_watched;
    bool m_wanted = false;
};

} // namespace kvn
