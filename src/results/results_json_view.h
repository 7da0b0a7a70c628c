#pragma once

#include <boost/json/value.hpp>

class QWidget;

namespace kvn {

// The widget that draws one JSON value in the results views, sized to its content.
QWidget *makeResultsJsonView(const boost::json::value &value, QWidget *parent);

} // namespace kvn
