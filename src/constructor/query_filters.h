#pragma once

#include <optional>

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kvn {

class Catalogue;
class ClusterDataStore;
class ConstructorStore;
class FilterRow;
class PlatformAdapter;
class WindowWidthWatcher;

// The filter rows of the constructor form: "Add Filter", "Clear" (asks first), the mapping note,
// and one FilterRow per part of the form. At most one row's suggestion list is open; a press
// outside the list of rows closes it.
class QueryFilters final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryFilters)

public:
    QueryFilters(ConstructorStore &store, ClusterDataStore &clusterData, PlatformAdapter &platform,
        const Catalogue &catalogue, QWidget *parent = nullptr);
    ~QueryFilters() override;

    QList<FilterRow *> rows() const { return m_rows; }
    std::optional<int> openSuggestions() const { return m_openRow; }
    void openSuggestionsOf(std::optional<int> position);
    // Whether the window is narrow enough for each row to wrap into a block.
    bool rowsWrapped() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    bool rowWraps(const FilterRow *row) const;
    int availableWidth() const;
    void fitRows();
    void syncRows();
    void clearAll();

    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    PlatformAdapter &m_platform;
    const Catalogue &m_catalogue;

    QPushButton *m_add = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_loading = nullptr;
    QWidget *m_container = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<FilterRow *> m_rows;
    std::optional<int> m_openRow;
    WindowWidthWatcher *m_width = nullptr;
};

} // namespace kvn
