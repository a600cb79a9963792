#include "window/clientform.h"
#include <QTest>
class TestWindow : public QObject { Q_OBJECT private Q_SLOTS: void smoke() { TClientForm f; f.show(); QVERIFY(QTest::qWaitForWindowExposed(&f)); qDebug() << QFontInfo(f.font()).family() << QFontMetrics(f.font()).height() << f.layoutScale(); } };
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
