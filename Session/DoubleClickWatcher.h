#pragma once
/// \brief Calls a handler when a widget, or a child that lets the click through (a label of
/// the status bar), is double-clicked. Qt's status bar has no such signal of its own.
#include <QObject>
#include <functional>

class QWidget;

class DoubleClickWatcher final : public QObject
{
    Q_OBJECT
public:
    /// Watches widget and becomes its child.
    DoubleClickWatcher(QWidget *widget, std::function<void()> handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_handler;
};
