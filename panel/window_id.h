// Window ids: every widget that the help tables or the tests name carries its id in the Qt
// property "quenbryId" (menu actions too). Here, below the panel and the shell, so that both
// name their widgets the one way.
#pragma once

#include <QObject>
#include <QVariant>

namespace panel {

constexpr char WINDOW_ID_PROPERTY[] = "quenbryId";

inline void SetWindowId(QObject* object, int id) {
    object->setProperty(WINDOW_ID_PROPERTY, id);
}

// 0 when the object carries no id.
inline int WindowIdOf(const QObject* object) {
    if (object == nullptr) return 0;
    const QVariant id = object->property(WINDOW_ID_PROPERTY);
    return id.isValid() ? id.toInt() : 0;
}

}  // namespace panel
