#pragma once
/// \brief TfrmBase: the base of the shell's own windows, and the two-step creation that
/// reaches InitForm() after construction and before the creation handler FormCreate().
#include <QMainWindow>
#include <QString>
#include <memory>
#include <utility>

class QKeyEvent;

class TfrmBase : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmBase(QWidget *parent = nullptr);
    ~TfrmBase() override;

    /// Construction hook: runs once, after the constructors and before FormCreate(). Empty here.
    virtual void InitForm();
    /// text + ",1 as bNeedFuzzy" (no separator added).
    virtual QString AppendFuzzyOn(const QString &text);
    /// text + ",0 as bNeedFuzzy" (no separator added).
    virtual QString AppendFuzzyOff(const QString &text);

    /// Makes a form: constructor, then InitForm(), then FormCreate(). An error of either step
    /// destroys the half-made form and escapes.
    template <typename Form, typename... Args>
    static Form *Create(Args &&...args)
    {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        TfrmBase *base = form.get();
        base->InitForm();
        base->FormCreate();
        return form.release();
    }

protected:
    /// The creation handler. Empty here.
    virtual void FormCreate();
    /// Key preview: key presses for any widget of this window reach this first; return true to
    /// keep them from the focused control.
    virtual bool FormKeyPreview(QKeyEvent *event);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
