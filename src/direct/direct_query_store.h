#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "constructor/cluster_data.h"
#include "direct/direct_query.h"

namespace kvn {

class ClusterDataStore;
class ConnectionStore;
class DialogService;
class HistoryEntry;
class HttpTransfer;
class StorageAdapter;

// The "direct-query" store: the one current direct query, the template selection and the user's
// templates, and the answer of the last request. Sends any request to the connected cluster and
// records each successful one in that host's history. Lives for the whole run.
class DirectQueryStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectQueryStore)

public:
    static inline const QString storeId = QStringLiteral("direct-query");
    using JsonPointer = std::shared_ptr<const boost::json::value>;
    // Asked before a DELETE is sent; true sends it.
    using Confirmation = std::function<QCoro::Task<bool>()>;

    DirectQueryStore(ConnectionStore &connection, ClusterDataStore &clusterData, StorageAdapter &storage,
        DialogService &dialogs, QObject *parent = nullptr);
    ~DirectQueryStore() override;

    // ---- The query ----
    const DirectQuery &query() const { return m_query; }
    DirectQuery getQuery() const { return m_query; }
    void setMethod(const QString &method);
    void setUrl(const QString &url);
    void setBody(const QString &body);
    void setVariableName(int position, const QString &name);
    void setVariableValue(int position, const QString &value);

    void addVariable();
    void ensureVariable(const QString &name);
    bool hasVariableName(const QString &name) const;
    // Puts "<name>" in place of [start, end) of the path ("url") or the body ("body").
    void insertVariableToken(const QString &field, const QString &name, qsizetype start, qsizetype end);
    void removeVariable(int position);
    // Re-indents the body as typed when it parses; a blank body becomes empty.
    void prettyBodyIfValid();

    // ---- The index variable and its picker ----
    void setDirectIndex(const QString &name);
    void onIndexFocus();
    // The picker closes 150 ms later, so a click into it lands first.
    void onIndexBlur();
    QString indexesShowMode() const { return m_indexesShowMode; }
    void setIndexesShowMode(const QString &mode);
    bool showIndexVariants() const { return m_showIndexVariants; }

    // ---- Views of the editor ----
    QString editorTab() const { return m_editorTab; } // "editor", "viewer" or "hide"
    void setEditorTab(const QString &tab);

    // ---- Templates ----
    const QList<DirectTemplate> &defaultTemplates() const { return m_defaultTemplates; }
    const QList<DirectTemplate> &userTemplates() const { return m_userTemplates; }
    const std::optional<DirectTemplate> &activeTemplate() const { return m_activeTemplate; }
    std::optional<QString> selectedTemplateName() const { return m_selectedTemplateName; }
    std::optional<double> selectedTemplateId() const { return m_selectedTemplateId; }
    // The message of the last failed read or write of "myQueryTemplates"; cleared by a success.
    std::optional<QString> templatesStorageError() const { return m_templatesStorageError; }

    // Reads "myQueryTemplates"; damaged templates are dropped one by one.
    QCoro::Task<> loadUserTemplates();
    // False for a blank name. "edit" replaces the active user template in place.
    QCoro::Task<bool> saveUserTemplate(QString name, QString mode);
    QCoro::Task<bool> deleteActiveUserTemplate();
    void applyTemplate(const DirectTemplate &tmpl);
    void restoreFromHistory(const HistoryEntry &entry);

    // ---- Derived ----
    bool isUserTemplateActive() const;
    bool hasUserTemplateChanges() const;
    QString previewText() const;
    QString queryPreviewCurl() const;
    // The parser's message for a body that does not parse as typed; nothing for a blank one.
    std::optional<QString> bodyJsonErrorDetail() const;
    // Where that parse failed in the body as typed: 1-based line and column (UTF-16).
    std::optional<std::pair<int, int>> bodyJsonErrorPosition() const;
    bool hasIndexVariable() const;
    bool indexExists() const;
    bool canShowIndexes() const;
    QList<IndexEntry> filteredIndexes() const;
    QList<AliasGroup> filteredAliases() const;

    // ---- Execution ----
    // Never throws; the outcome lands in the result state below. A DELETE asks `confirm` first
    // (the plain "Delete request?" question when none is given).
    QCoro::Task<> exec(Confirmation confirm = {});
    void clearResults();

    bool executing() const { return m_executing; }
    // Follows the running request's answer as it arrives; aborting it cancels the request,
    // which then gives back the answer shown before it.
    HttpTransfer *transfer() const { return m_transfer; }
    // The parsed answer of the last success (text when it is not JSON); null when it had no body.
    JsonPointer resultData() const { return m_resultData; }
    std::optional<QString> resultTime() const { return m_resultTime; }
    std::optional<QString> resultErrorKey() const { return m_resultErrorKey; }
    std::optional<QString> resultErrorDetail() const { return m_resultErrorDetail; }
    // The detail, else the key's text, else empty.
    QString resultErrorText() const;

Q_SIGNALS:
    // Any change of the current query (method, index, path, body or variables).
    void queryChanged();
    void variablesChanged();
    void editorTabChanged(const QString &tab);
    // The user templates, the active template or the selection.
    void templatesChanged();
    // indexesShowMode or showIndexVariants.
    void chooserChanged();
    void executingChanged(bool executing);
    void resultsChanged();

private:
    void checkBody() const;
    void setQuery(DirectQuery query);
    void setExecuting(bool executing);
    void setError(const QString &key, std::optional<QString> detail);
    void setShowIndexVariants(bool show);
    QCoro::Task<bool> writeUserTemplates();

    ConnectionStore &m_connection;
    ClusterDataStore &m_clusterData;
    StorageAdapter &m_storage;
    DialogService &m_dialogs;

    DirectQuery m_query;
    QString m_editorTab = QStringLiteral("editor");
    std::optional<QString> m_selectedTemplateName;
    std::optional<double> m_selectedTemplateId;
    std::optional<DirectTemplate> m_activeTemplate;
    QList<DirectTemplate> m_userTemplates;
    QList<DirectTemplate> m_defaultTemplates;
    std::optional<QString> m_templatesStorageError;
    QString m_indexesShowMode = QStringLiteral("groupByAlias");
    bool m_showIndexVariants = false;
    // A focus after a blur cancels the pending close.
    quint64 m_indexFocusGeneration = 0;

    HttpTransfer *m_transfer;
    bool m_executing = false;
    // Bumped by every request and by clearResults: only the newest request shows its answer.
    quint64 m_generation = 0;
    JsonPointer m_resultData;
    std::optional<QString> m_resultTime;
    std::optional<QString> m_resultErrorKey;
    std::optional<QString> m_resultErrorDetail;

    // The body's parse check, kept until the body changes (a large body is parsed once).
    mutable std::optional<QString> m_checkedBody;
    mutable std::optional<QString> m_bodyError;
    mutable std::optional<std::pair<int, int>> m_bodyErrorPosition;
};

} // namespace kvn
