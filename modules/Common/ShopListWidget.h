#pragma once
/// \brief The account's shops: list, add, rename (in the grid or by button), switch live or not.
#include <QWidget>

class TDataGrid;

class TShopListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TShopListWidget(QWidget *parent = nullptr);

    /// Reads the shops again; false when the server refused (the message was shown).
    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

    void AddShop(const QString &name, const QString &platform);
    void RenameShop(int row, const QString &name);
    void SetShopLive(int row, bool live);

private:
    void AskAddShop();
    void AskRenameShop();
    void ToggleLive();
    qint32 ShopIdOf(int row) const;

    TDataGrid *m_grid;
};

/// A shop name as stored: trimmed, 1..100 characters; throws ShellException otherwise.
QString CheckedShopName(const QString &name);
