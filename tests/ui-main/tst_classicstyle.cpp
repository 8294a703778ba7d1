// SPDX-License-Identifier: GPL-3.0-or-later
// The program's style draws as the Windows style draws, and making a window
// with a menu bar reads no picture through the image plugins.

#include "ui/ClassicStyle.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {
// A picture from Qt's own widget resources, so the tests need no picture file beside them.
const QString OkPicture = QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png");

// Whether any image-format plugin is mapped into this process.
bool ImagePluginLoaded()
{
    // Linux lists the files mapped into a process here, and a loaded plugin shows up by its path.
    // If the list cannot be read the run is aborted, because "no plugin" would then be a guess.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}
} // namespace

class TestClassicStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStyle *windows = QStyleFactory::create(QStringLiteral("Windows"));
        QVERIFY(windows);
        // QApplication takes ownership of the style, so nothing here deletes it.
        QApplication::setStyle(new TClassicStyle(windows));
    }

    // First, before anything here reads a picture the plain way.
    void menuBarReadsNoPicture()
    {
        // Checked before the window exists, so that a plugin loaded earlier is not blamed on the
        // menu bar. Once mapped it would spoil the two later checks.
        QVERIFY(!ImagePluginLoaded());
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("&Program"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!ImagePluginLoaded());
        // Reads a real picture and looks again: ReadPng() itself must manage without the plugins.
        QVERIFY(!ReadPng(OkPicture).isNull());
        QVERIFY(!ImagePluginLoaded());
    }

    void extensionArrowAsWindowsDrawsIt_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("16") << 16 << 1.0;
        QTest::newRow("32") << 32 << 1.0;
        QTest::newRow("16 at 2x") << 16 << 2.0;
    }
    void extensionArrowAsWindowsDrawsIt()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QMenuBar bar;
        // This is the name Qt gives the menu bar's own overflow button. The lookup fails the test
        // if Qt does not have it.
        const auto *arrow = bar.findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
        QVERIFY(arrow);
        // A plain Windows style of its own, apart from the application's, serves as the reference.
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        const QIcon expected = windows->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QVERIFY(!expected.isNull());
        QVERIFY(!arrow->icon().isNull());
        QCOMPARE(arrow->icon().availableSizes(), expected.availableSizes());
        QCOMPARE(arrow->icon().actualSize(QSize(size, size)), expected.actualSize(QSize(size, size)));
        const QPixmap shown = arrow->icon().pixmap(QSize(size, size), scale);
        // Compared with the reference and not with scale itself, since an icon may have no picture
        // large enough for the doubled size.
        QCOMPARE(shown.devicePixelRatio(), expected.pixmap(QSize(size, size), scale).devicePixelRatio());
        QCOMPARE(shown.toImage(), expected.pixmap(QSize(size, size), scale).toImage());
        QCOMPARE(arrow->icon().pixmap(QSize(size, size), QIcon::Disabled).toImage(),
                 expected.pixmap(QSize(size, size), QIcon::Disabled).toImage());
    }

    void otherIconsAsWindowsDrawsThem()
    {
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        for (const auto which : {QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton, QStyle::SP_TitleBarCloseButton})
            QCOMPARE(QApplication::style()->standardIcon(which).pixmap(16).toImage(),
                     windows->standardIcon(which).pixmap(16).toImage());
    }

    void readPng_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readable");
        QTest::newRow("a PNG") << OkPicture << true;
        QTest::newRow("no such file") << QStringLiteral(":/no/such/picture.png") << false;
    }
    void readPng()
    {
        QFETCH(QString, path);
        QFETCH(bool, readable);
        // A missing file must give a null pixmap. A readable one must match Qt's plain loading,
        // which is why this test stands after menuBarReadsNoPicture().
        const QPixmap read = ReadPng(path);
        QCOMPARE(read.isNull(), !readable);
        if (readable)
            QCOMPARE(read.toImage(), QPixmap(path).toImage());
    }
    void readPngOfText()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile text(dir.filePath(QStringLiteral("text.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The text is 14 bytes long. The file is closed before reading so that they are on the
        // disk; its name ends in .png, so the content has to decide.
        QCOMPARE(text.write("not a picture\n"), qint64(14));
        text.close();
        QVERIFY(ReadPng(text.fileName()).isNull());
    }
};

QTEST_MAIN(TestClassicStyle)
#include "tst_classicstyle.moc"
