// A barrier in the GUI thread's event queue, for checks that something did NOT happen in reply
// to what a test did: instead of waiting some time and hoping, the test waits until everything
// already posted has been delivered, then looks.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <limits>

namespace kvtest {

// Returns once every event posted to the GUI thread before the call has been handled, paints
// (posted at low priority) included: a marker posted now at the lowest priority comes after
// them. False only when the marker never came (a hang). What those handlers post in turn may lie
// behind the marker: call once more for each such step.
inline bool DeliverPostedEvents(int limitMs = 120000) {
    struct Marker : QObject {
        bool delivered = false;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            delivered = true;
            return true;
        }
    } marker;  // its destruction drops the marker should it never come
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User), std::numeric_limits<int>::min());
    return QTest::qWaitFor([&] { return marker.delivered; }, limitMs);
}

}  // namespace kvtest
