#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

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

// A seed text with one to three bytes replaced, inserted or removed, drawn from `alphabet` by a
// fixed xorshift sequence, so every run makes the same texts.
class RandomEdits
{
public:
    RandomEdits(QByteArray seed, QByteArray alphabet)
        : m_seed(std::move(seed))
        , m_alphabet(std::move(alphabet))
    {
    }

    // A number below `n`, from the same sequence.
    qsizetype below(std::uint64_t n)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return qsizetype(m_state % n);
    }

    QByteArray next()
    {
        QByteArray text = m_seed;
        for (int edits = 1 + int(below(3)); edits > 0; --edits) {
            const qsizetype at = below(std::uint64_t(text.size()));
            const char c = m_alphabet[below(std::uint64_t(m_alphabet.size()))];
            switch (below(3)) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, c);
                break;
            default:
                text.remove(at, 1);
            }
        }
        return text;
    }

private:
    QByteArray m_seed;
    QByteArray m_alphabet;
    std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

} // namespace kvn::test
