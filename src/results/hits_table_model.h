#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include <QAbstractTableModel>
#include <QStringList>

namespace kvn {

// The hits as a table: "_id", "_score", then one column per path. Cells are computed when
// asked for (only painted rows ask), from the shared response, never copied out of it.
class HitsTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HitsTableModel)

public:
    // The cell text as it is, line breaks kept (the display role shows it on one line, and of a
    // long text only as much as a cell can show, with an ellipsis).
    static constexpr int FullTextRole = Qt::UserRole + 1;

    explicit HitsTableModel(QObject *parent = nullptr);
    ~HitsTableModel() override;

    // `hits` is the hits list; anything else reads as no hits.
    void setHits(std::shared_ptr<const boost::json::value> hits);
    void setColumns(const QStringList &columns);
    const QStringList &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString cellText(int row, int column) const;

private:
    const boost::json::array *hitsArray() const;

    std::shared_ptr<const boost::json::value> m_hits;
    QStringList m_columns;
    std::vector<std::vector<std::string>> m_steps;
};

} // namespace kvn
