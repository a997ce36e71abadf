#pragma once
/// \brief The report manager: turns a table model into a printed page, a preview or a PDF.
#include <QString>

#include "ServiceIntf.h"

class QTextDocument;

class TReportMan : public IReportManIntf
{
public:
    void Init(IDataModuleIntf *dataModule, TGlobalConst *globalConst);

    bool PrintModel(QAbstractItemModel *model, const QString &title, QWidget *parent) override;
    bool ExportModelPdf(QAbstractItemModel *model, const QString &title, const QString &pdfPath) override;

private:
    TGlobalConst *m_globalConst = nullptr;
};

/// The table as HTML: a title, a header row and one row per model row (every text escaped).
QString ModelToHtml(const QAbstractItemModel &model, const QString &title);
