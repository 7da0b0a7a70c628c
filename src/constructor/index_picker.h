#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace kvn {

class AliasGroupModel;
class Catalogue;
class ClusterDataStore;
class ConnectionStore;
class ConstructorStore;
class IndexListModel;
class InputWithClear;

// The index chooser: a status line, the index field and, while the typed text names no known
// index, the catalogue in two tables (by alias, or as a list). A press on a name picks it without
// taking the focus from the field. The `_source` chooser sits in the same row (see fieldSlot()).
class IndexPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndexPicker)

public:
    IndexPicker(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
        const Catalogue &catalogue, QWidget *parent = nullptr);
    ~IndexPicker() override;

    InputWithClear *indexInput() const { return m_input; }
    // The row's end, where the view puts the `_source` chooser.
    QWidget *fieldSlot() const { return m_fieldSlot; }
    QString statusText() const;

private:
    void retranslate();
    void update();
    void syncText();
    void watchEmptyCatalogue();
    void createTables();
    QTableView *createTable(const QString &objectName);

    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    ConnectionStore &m_connection;
    const Catalogue &m_catalogue;

    QLabel *m_status = nullptr;
    QWidget *m_row = nullptr;
    QLabel *m_fromLabel = nullptr;
    InputWithClear *m_input = nullptr;
    QWidget *m_fieldSlot = nullptr;
    QWidget *m_panel = nullptr;
    QToolButton *m_groupTab = nullptr;
    QToolButton *m_listTab = nullptr;
    QStackedWidget *m_tables = nullptr;
    AliasGroupModel *m_aliasModel = nullptr;
    IndexListModel *m_indexModel = nullptr;
    bool m_emptyCatalogue = false;
};

} // namespace kvn
