#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QVBoxLayout;

// The Direct query tab: variables, the editor of method, path and body, the command-line
// preview, Exec, the templates and the answer. Everything it shows lives in the direct-query
// store; the view keeps only the save form, the insert menu and the "Copied" mark.
namespace kvn {

class Catalogue;
class ClusterDataStore;
class ConnectionStore;
class CopiedMark;
class DirectInsertMenu;
class DirectQueryStore;
class DirectVariableField;
class DesktopServices;
class DialogService;

class DirectQueryView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectQueryView)

public:
    DirectQueryView(DirectQueryStore &store, ConnectionStore &connection, ClusterDataStore &clusterData,
        const Catalogue &catalogue, DialogService &dialogs, DesktopServices &desktop, QWidget *parent = nullptr);
    ~DirectQueryView() override;

    DirectVariableField *urlField() const { return m_url; }
    DirectVariableField *bodyField() const { return m_body; }
    DirectInsertMenu *insertMenu() const { return m_insertMenu; }

    // Opens the insert menu for a field ("url" or "body") as a right click there does.
    void openInsertMenu(const QString &field, const QPoint &globalPosition);
    // Sends the current query, asking before a DELETE (Ctrl+Enter, the Exec button).
    void execute();
    // Puts the results viewer in place of the plain answer text (the shell builds it).
    void setResultsWidget(QWidget *results);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct InsertTarget
    {
        QString field;
        int start = 0;
        int end = 0;
        QPoint position;
    };

    QWidget *buildQueryPanel();
    QWidget *buildTemplatesPanel();
    QWidget *buildResponse();
    void retranslate();
    void syncQuery();
    void syncVariables();
    void syncTemplates();
    void syncEditorTab();
    void syncCurl();
    void syncPicker();
    void syncResults();
    void syncBodyError();
    void chooseVariable(const QString &name);
    void askNewVariable();
    void openSaveForm();
    void closeSaveForm();
    void submitSaveForm();
    void saveActiveInPlace();
    void deleteActive();
    void copyPreview();
    void updateLayoutDirection();

    DirectQueryStore &m_store;
    ConnectionStore &m_connection;
    ClusterDataStore &m_clusterData;
    const Catalogue &m_catalogue;
    DialogService &m_dialogs;
    DesktopServices &m_desktop;

    QBoxLayout *m_panels = nullptr;
    // Query panel
    QWidget *m_templateRow = nullptr;
    QLabel *m_templatePrefix = nullptr;
    QLabel *m_templateName = nullptr;
    QPushButton *m_templateSave = nullptr;
    QPushButton *m_templateDelete = nullptr;
    QPushButton *m_addVariable = nullptr;
    QVBoxLayout *m_variableRows = nullptr;
    QWidget *m_picker = nullptr;
    QPushButton *m_pickerGroupByAlias = nullptr;
    QPushButton *m_pickerIndexList = nullptr;
    QTreeWidget *m_pickerTable = nullptr;
    QPushButton *m_tabEditor = nullptr;
    QPushButton *m_tabViewer = nullptr;
    QPushButton *m_tabHide = nullptr;
    QWidget *m_editorPane = nullptr;
    QLabel *m_hint = nullptr;
    QComboBox *m_method = nullptr;
    DirectVariableField *m_url = nullptr;
    DirectVariableField *m_body = nullptr;
    QLabel *m_bodyError = nullptr;
    QTimer *m_bodyCheck = nullptr;
    QWidget *m_viewerPane = nullptr;
    QPushButton *m_copy = nullptr;
    CopiedMark *m_copied = nullptr;
    QPlainTextEdit *m_curl = nullptr;
    QPushButton *m_exec = nullptr;
    // Templates panel
    QLabel *m_builtInHeading = nullptr;
    QList<QPushButton *> m_builtInButtons;
    QLabel *m_myHeading = nullptr;
    QPushButton *m_saveCurrent = nullptr;
    QWidget *m_saveForm = nullptr;
    QLineEdit *m_saveName = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_saveCancel = nullptr;
    QVBoxLayout *m_userTemplateButtons = nullptr;
    // Response: the raw answer until the results viewer takes this place.
    QWidget *m_response = nullptr;
    QLabel *m_responseTitle = nullptr;
    QLabel *m_responseError = nullptr;
    QPlainTextEdit *m_responseText = nullptr;
    QWidget *m_results = nullptr;

    DirectInsertMenu *m_insertMenu = nullptr;
    std::optional<InsertTarget> m_insertTarget;
    int m_shownVariableCount = -1;
};

} // namespace kvn
