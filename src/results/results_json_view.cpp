#include "results/results_json_view.h"

#include <QFontDatabase>
#include <QLabel>

#include "json/json.h"

namespace kvn {

// Stand-in until the JSON tree viewer lands: the value's two-space text.
QWidget *makeResultsJsonView(const boost::json::value &value, QWidget *parent)
{
    auto *label = new QLabel(prettyJson(value), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setFocusPolicy(Qt::ClickFocus);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace kvn
