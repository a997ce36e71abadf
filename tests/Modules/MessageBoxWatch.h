#pragma once
/// \brief Answers every message box a form opens (OK) and keeps its text, so that an error box
/// cannot hang a test.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class TMessageBoxWatch
{
public:
    TMessageBoxWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible()) {
                    m_texts.append(box->text());
                    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                        ok->click();
                    else
                        box->done(QMessageBox::Ok);
                }
            }
        });
    }
    /// Forgets the texts so far and watches.
    void Start()
    {
        m_texts.clear();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    const QStringList &Texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};
