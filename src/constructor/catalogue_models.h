#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "constructor/catalogue_lookup.h"

// The two catalogue tables of the index chooser as item models over the shared catalogue
// lookup: one row per line (see CatalogueLookup), built per keystroke from positions only; the
// texts are read when a row is painted.
namespace kvn {

class CatalogueLinesModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueLinesModel)

public:
    enum Role {
        // The name a click on the cell picks; empty for an empty cell and for the "no alias" label.
        PickNameRole = Qt::UserRole + 1,
        // True on the first line of an entry or group (the view draws a separator above it).
        FirstOfItemRole,
        // True on the cell that shows the "no alias" pseudo-group (drawn as a label, not a link).
        NoAliasLabelRole,
    };

    ~CatalogueLinesModel() override;

    void setLookup(CatalogueLookupPtr lookup);
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    CatalogueLookupPtr lookup() const { return m_lookup; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The column headings, translated when asked.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Tells the views that the headings and the "no alias" label changed language.
    void retranslate();
    // Number of entries or groups shown (not lines).
    int itemCount() const { return m_itemCount; }

protected:
    explicit CatalogueLinesModel(QObject *parent);
    virtual QList<CatalogueLookup::Line> linesFor(const CatalogueLookup &lookup, const QString &text) const = 0;
    // The text of a line's cell; `pick` becomes false for a cell that is not a link.
    virtual QString cellText(const CatalogueLookup::Line &line, int column, bool &pick) const = 0;
    virtual QString headingKey(int column) const = 0;

    const CatalogueLookup &lookupRef() const { return *m_lookup; }

private:
    void rebuild(bool newCatalogue);

    CatalogueLookupPtr m_lookup;
    QString m_filterText;
    QList<CatalogueLookup::Line> m_lines;
    int m_itemCount = 0;
};

// Columns "Index", "Alias": each index with its aliases one below the other.
class IndexListModel final : public CatalogueLinesModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndexListModel)

public:
    explicit IndexListModel(QObject *parent = nullptr);
    ~IndexListModel() override;

protected:
    QList<CatalogueLookup::Line> linesFor(const CatalogueLookup &lookup, const QString &text) const override;
    QString cellText(const CatalogueLookup::Line &line, int column, bool &pick) const override;
    QString headingKey(int column) const override;
};

// Columns "Alias", "Index": each alias (then the "no alias" group) with its indexes.
class AliasGroupModel final : public CatalogueLinesModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AliasGroupModel)

public:
    explicit AliasGroupModel(QObject *parent = nullptr);
    ~AliasGroupModel() override;

protected:
    QList<CatalogueLookup::Line> linesFor(const CatalogueLookup &lookup, const QString &text) const override;
    QString cellText(const CatalogueLookup::Line &line, int column, bool &pick) const override;
    QString headingKey(int column) const override;
};

} // namespace kvn
