#pragma once

#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "compare/compare_display.h"
#include "compare/json_compare_store.h"
#include "results/json_tree_index.h"

class QBoxLayout;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kvn {

class Catalogue;
class ComparePair;
class ComparePanel;
class DesktopServices;
class InputWithClear;

// The window width at and below which B goes under A.
inline constexpr int compareOneColumnMaxWidth = 720;
// Panel bodies take this share of the window height, up to the cap.
inline constexpr double compareBodyHeightShare = 0.6;
inline constexpr int compareBodyMaxHeight = 640;

// The JSON compare tab: the two slots of the jsonCompare store side by side as JSON trees, A on
// the left and B on the right, with what exists on one side only or differs marked. A toolbar
// picks between differences only and the full documents and filters paths and values; an empty
// slot offers a form to paste a document.
//
// The slots and the mode live in the store; the paste texts, their errors and the filter text
// live here and start empty each time the tab is shown.
class CompareView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompareView)

public:
    CompareView(JsonCompareStore &store, const Catalogue &catalogue, DesktopServices &desktop,
        QWidget *parent = nullptr);
    ~CompareView() override;

    ComparePanel *panel(CompareSide side) const;
    InputWithClear *filterInput() const { return m_filter; }
    QPushButton *modeButton(CompareMode mode) const;
    QPushButton *clearAllButton() const { return m_clearAll; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *loadingLabel() const { return m_loading; }
    QWidget *panelsArea() const { return m_panels; }

    // What the trees show now: the differences of the two slots and the paths left by the mode
    // and the filter.
    const CompareDisplay &display() const { return m_display; }
    int differenceCount() const;
    bool isOneColumn() const { return m_oneColumn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Side;
    Side &side(CompareSide side);
    const Side &side(CompareSide side) const;

    void retranslate();
    void slotsChanged();
    void refresh();
    void refreshSide(CompareSide which);
    void applyWindowSize();
    void setFromPaste(CompareSide which);
    void clearSide(CompareSide which);
    void clearAll();
    void showPasteError(CompareSide which, const QString &key, const QString &detail = {});
    void showActionError(const QString &message);

    JsonCompareStore &m_store;
    const Catalogue &m_catalogue;
    std::unique_ptr<Side> m_left;
    std::unique_ptr<Side> m_right;

    // The documents compared, kept alive for the pair that points into them.
    std::shared_ptr<const boost::json::value> m_docA;
    std::shared_ptr<const boost::json::value> m_docB;
    std::unique_ptr<ComparePair> m_pair;
    int m_pairGeneration = 0;
    QStringList m_terms;
    CompareDisplay m_display;
    // The pair (-1: none), mode and terms `m_display` was worked out for.
    struct DisplayInputs
    {
        int pairGeneration = -2;
        CompareMode mode = CompareMode::Diff;
        QStringList terms;
        bool operator==(const DisplayInputs &) const = default;
    };
    DisplayInputs m_displayInputs;
    int m_visibleGeneration = 0; // counts changes of the display's visible paths
    QHash<QString, JsonHighlight> m_highlights; // the marks of the pair of `m_highlightsGeneration`
    int m_highlightsGeneration = -1;

    QWidget *m_toolbar = nullptr;
    QBoxLayout *m_toolbarLayout = nullptr;
    QWidget *m_modeGroup = nullptr;
    QLabel *m_modeCaption = nullptr;
    QButtonGroup *m_modeButtons = nullptr;
    QPushButton *m_modeDiff = nullptr;
    QPushButton *m_modeFull = nullptr;
    QWidget *m_filterGroup = nullptr;
    QLabel *m_filterCaption = nullptr;
    InputWithClear *m_filter = nullptr;
    QPushButton *m_clearAll = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_actionError = nullptr;
    QWidget *m_panels = nullptr;
    QGridLayout *m_panelsLayout = nullptr;
    QPointer<QWidget> m_watchedWindow;
    bool m_oneColumn = false;
    bool m_toolbarWrapped = false;
};

} // namespace kvn
