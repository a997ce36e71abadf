/*
 * Exercises TfrmBase through a subclass that logs its hooks. A form built by Create goes through
 * constructor, InitForm and FormCreate in that order, and the log is a list in the test held by
 * reference, so it must exist before the form does. The other tests check the text suffixes of a
 * plain form and the path of a key press, which reaches the form's preview before the focused
 * edit.
 */
#include "BaseForm.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

namespace {

class RecordingForm : public TfrmBase
{
public:
    explicit RecordingForm(QStringList &steps) : m_steps(steps) { m_steps.append(QStringLiteral("constructed")); }
    void InitForm() override { m_steps.append(QStringLiteral("InitForm")); }

    QLineEdit *edit = new QLineEdit(this);
    int swallowKey = 0;

protected:
    void FormCreate() override { m_steps.append(QStringLiteral("FormCreate")); }
    bool FormKeyPreview(QKeyEvent *event) override
    {
        previewed.append(event->key());
        // True keeps the key from the edit. The initial swallowKey of 0 matches neither key typed
        // here.
        return event->key() == swallowKey;
    }

public:
    QList<int> previewed;

private:
    QStringList &m_steps;
};

} // namespace

class TestBaseForm : public QObject
{
    Q_OBJECT
private slots:
    void creationOrderAndSettings();
    void appendFuzzy_data();
    void appendFuzzy();
    void keyPreview();
};

void TestBaseForm::creationOrderAndSettings()
{
    QStringList steps;
    std::unique_ptr<RecordingForm> form(TfrmBase::Create<RecordingForm>(steps));
    QCOMPARE(steps, (QStringList{"constructed", "InitForm", "FormCreate"}));
    QCOMPARE(form->windowTitle(), QStringLiteral("基窗体"));
    QCOMPARE(form->size(), QSize(476, 243));
    QCOMPARE(form->font().pixelSize(), 12);
    QCOMPARE(form->font().families().value(0), QStringLiteral("MS Sans Serif"));
}

void TestBaseForm::appendFuzzy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::newRow("empty") << "" << ",1 as bNeedFuzzy" << ",0 as bNeedFuzzy";
    QTest::newRow("select list, no blank added") << "select a, b" << "select a, b,1 as bNeedFuzzy"
                                                 << "select a, b,0 as bNeedFuzzy";
    // The suffix goes on as is: no trimming, and no blank added before the comma.
    QTest::newRow("trailing blank kept") << "x " << "x ,1 as bNeedFuzzy" << "x ,0 as bNeedFuzzy";
}

void TestBaseForm::appendFuzzy()
{
    QFETCH(QString, text);
    QFETCH(QString, on);
    QFETCH(QString, off);
    TfrmBase form;
    QCOMPARE(form.AppendFuzzyOn(text), on);
    QCOMPARE(form.AppendFuzzyOff(text), off);
}

void TestBaseForm::keyPreview()
{
    QStringList steps;
    std::unique_ptr<RecordingForm> form(TfrmBase::Create<RecordingForm>(steps));
    form->setCentralWidget(form->edit);
    form->show();
    // Without an active window setFocus would not give the edit the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->edit->setFocus();
    form->swallowKey = Qt::Key_A;
    QTest::keyClicks(form->edit, QStringLiteral("ab"));
    QCOMPARE(form->edit->text(), QStringLiteral("b"));   // the form saw both first and kept the a
    QCOMPARE(form->previewed, (QList<int>{Qt::Key_A, Qt::Key_B}));
}

QTEST_MAIN(TestBaseForm)
#include "tst_BaseForm.moc"
