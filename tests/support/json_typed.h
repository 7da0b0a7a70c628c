#pragma once

#include <cmath>

#include <QByteArray>

#include <boost/json/value.hpp>

#include "json/json.h"

namespace kvn::test {

// A value as text with every number's kind (i int64, u uint64, d double with -0 kept) and its
// members in order, so two readings agree only when they built the same DOM.
inline QByteArray typedJson(const boost::json::value &v)
{
    switch (v.kind()) {
    case boost::json::kind::int64:
        return "i" + QByteArray::number(qint64(v.get_int64()));
    case boost::json::kind::uint64:
        return "u" + QByteArray::number(quint64(v.get_uint64()));
    case boost::json::kind::double_:
        return (std::signbit(v.get_double()) ? "d-" : "d")
            + QByteArray::fromStdString(kvn::doubleText(std::fabs(v.get_double())));
    case boost::json::kind::array: {
        QByteArray out = "[";
        for (const boost::json::value &item : v.get_array())
            out += (out.size() > 1 ? "," : "") + typedJson(item);
        return out + "]";
    }
    case boost::json::kind::object: {
        QByteArray out = "{";
        for (const auto &member : v.get_object()) {
            out += (out.size() > 1 ? "," : "") + QByteArray(member.key().data(), qsizetype(member.key().size()))
                + ":" + typedJson(member.value());
        }
        return out + "}";
    }
    default:
        return QByteArray::fromStdString(kvn::compactJsonUtf8(v));
    }
}

} // namespace kvn::test
