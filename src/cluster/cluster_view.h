#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "cluster/cluster_json_modal.h"
#include "connection/connection_logic.h"

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

namespace kvn {

class Catalogue;
class ClusterNodeList;
class ClusterStore;
class ConnectionStore;
class DesktopServices;
class DialogService;
class FlowLayout;
class InputWithClear;

// What the Cluster tab uses of other subsystems, handed in by the shell.
struct ClusterViewServices
{
    // Names of the index catalogue, whether it was loaded, and loading it.
    std::function<QStringList()> catalogueIndexNames;
    std::function<bool()> catalogueLoaded;
    std::function<QCoro::Task<>()> loadCatalogue;
    // Prepares the direct query tab for an index and shows it; empty when there is no such tab.
    std::function<void(const QString &index)> openIndexInDirectQuery;
    // The JSON viewer of the popup; empty gives a plain two-space text.
    JsonBodyFactory jsonViewer;
};

// The Cluster tab: health, node counts, monitoring controls, metric parameters and the node list.
// It only draws the "cluster" store and calls its operations; all it keeps itself is which
// suggestion list is open.
class ClusterView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterView)

public:
    ClusterView(ClusterStore &store, ConnectionStore &connection, const Catalogue &catalogue,
        DialogService &dialogs, DesktopServices &desktop, ClusterViewServices services, QWidget *parent = nullptr);
    ~ClusterView() override;

    ClusterNodeList *nodeList() const { return m_nodeList; }
    ClusterJsonModal *jsonModal() const { return m_modal; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> onShown();
    QCoro::Task<> loadAll();
    void onConnectionStateChanged();
    void retranslate();
    void refreshState();
    void refreshHeader();
    void refreshMonitoring();
    void refreshTemplates();
    void rebuildParamPanel();
    void refreshParamPanel();
    void refreshNodesToolbar();
    void refreshModal();
    void updateIndexSuggestions(const QString &text);
    void updatePathSuggestions(QLineEdit *field, const QString &text);
    void run(QCoro::Task<> task);

    QWidget *buildHeader();
    QWidget *buildMonitoringBar();
    QWidget *buildNodesToolbar();

    ClusterStore &m_store;
    ConnectionStore &m_connection;
    const Catalogue &m_catalogue;
    DialogService &m_dialogs;
    DesktopServices &m_desktop;
    ClusterViewServices m_services;

    std::optional<ConnectionStatus> m_lastStatus;
    std::optional<QString> m_lastConnectedHost;

    QLabel *m_message = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_errorDetail = nullptr;
    QWidget *m_content = nullptr;

    QLabel *m_clusterLabel = nullptr;
    QLabel *m_clusterName = nullptr;
    QPushButton *m_healthPill = nullptr;
    QToolButton *m_statsButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLabel *m_counts = nullptr;

    QLabel *m_monitoringDot = nullptr;
    QLabel *m_monitoringStatus = nullptr;
    QSpinBox *m_interval = nullptr;
    QLabel *m_intervalUnit = nullptr;
    QPushButton *m_monitoringButton = nullptr;
    QPushButton *m_paramsToggle = nullptr;
    FlowLayout *m_monitoringRow = nullptr;
    int m_fixedMonitoringItems = 0;

    QWidget *m_paramPanel = nullptr;
    QVBoxLayout *m_paramRows = nullptr;
    QLabel *m_paramTemplateName = nullptr;
    QPushButton *m_saveTemplate = nullptr;
    QPushButton *m_saveTemplateAs = nullptr;
    QPushButton *m_deleteTemplate = nullptr;
    QPushButton *m_addParam = nullptr;
    QPushButton *m_hideParams = nullptr;
    QWidget *m_saveForm = nullptr;
    QLineEdit *m_saveName = nullptr;
    QPushButton *m_saveConfirm = nullptr;
    QPushButton *m_saveCancel = nullptr;
    QLabel *m_paramsHint = nullptr;
    QList<double> m_rowIds; // parameter ids the rows were built for
    QCompleter *m_pathCompleter = nullptr;
    QStringListModel *m_pathHints = nullptr;
    bool m_takingPathSuggestion = false;

    QLabel *m_nodesTitle = nullptr;
    QLabel *m_catHint = nullptr;
    QPushButton *m_expandAll = nullptr;
    QPushButton *m_collapseAll = nullptr;
    InputWithClear *m_indexFilterInput = nullptr;
    QLineEdit *m_indexFilter = nullptr;
    QCompleter *m_indexCompleter = nullptr;
    QStringListModel *m_indexSuggestions = nullptr;
    // Every index name the filter can suggest, collected once per layout (tens of thousands of
    // names are not sorted again per keystroke), with the catalogue's names it was made with.
    QStringList m_indexNames;
    QStringList m_indexNamesCatalogue;
    bool m_indexNamesStale = true;
    QLabel *m_noNodes = nullptr;
    ClusterNodeList *m_nodeList = nullptr;

    QPointer<ClusterJsonModal> m_modal;
};

} // namespace kvn
