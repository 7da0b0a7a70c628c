#pragma once

#include <functional>

#include <boost/json/value.hpp>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace kvn {

class Catalogue;
class DesktopServices;

// Builds the widget that shows a JSON value (the JSON tree viewer where the app has one).
using JsonBodyFactory = std::function<QWidget *(const boost::json::value &data, QWidget *parent)>;

// Raw JSON of the cluster (health, stats, node info, index metadata, one shard) in a dialog over
// the whole window on a dimmed backdrop. Escape, the close button or a click on the backdrop
// raise closeRequested(); the owner then deletes it.
class ClusterJsonModal final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterJsonModal)

public:
    // `window` is the widget the backdrop covers (the top-level window).
    ClusterJsonModal(QWidget *window, const Catalogue &catalogue, DesktopServices &desktop,
        const JsonBodyFactory &body, QString title, boost::json::value data);
    ~ClusterJsonModal() override;

    QWidget *panel() const { return m_panel; }
    QWidget *body() const { return m_body; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void placePanel();
    void copy();

    const Catalogue &m_catalogue;
    DesktopServices &m_desktop;
    QString m_title;
    boost::json::value m_data;
    QWidget *m_panel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_copyButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_body = nullptr;
    QTimer m_copiedTimer;
};

// A read-only two-space JSON text, for when no tree viewer is given.
QWidget *jsonTextBody(const boost::json::value &data, QWidget *parent);

} // namespace kvn
