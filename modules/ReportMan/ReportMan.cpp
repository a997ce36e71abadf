/*
 * Turns a table model into an HTML table, lays it out for a printer and previews, prints or saves
 * it as PDF. Both output paths share LayOut and ModelToHtml, so they look alike. One static
 * TReportMan holds the settings passed to InitReportMan and is what QueryInterFace hands out.
 */
#include "ReportMan.h"

#include "ModuleEnv.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {

// Created at the first call and kept as a static, so callers of QueryInterFace must not delete it.
TReportMan &Instance()
{
    static TReportMan reportMan;
    return reportMan;
}

// Orientation comes before the page rectangle is read, since turning the page swaps its width and
// height. Six columns still print upright, seven go landscape.
void LayOut(QTextDocument &document, const QAbstractItemModel &model, const QString &title, QPrinter &printer)
{
    printer.setPageOrientation(model.columnCount() > 6 ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(title);
    document.setHtml(ModelToHtml(model, title));
    document.setPageSize(printer.pageRect(QPrinter::Point).size());
}

} // namespace

QString ModelToHtml(const QAbstractItemModel &model, const QString &title)
{
    QString html;
    // Only an estimate to save reallocations: 10 rows of 5 columns reserve 1456 characters, and
    // longer text still fits by growing.
    html.reserve(256 + model.rowCount() * model.columnCount() * 24);
    html += QStringLiteral("<html><body><h3 align=\"center\">") + title.toHtmlEscaped() + QStringLiteral("</h3>");
    html += QStringLiteral("<p align=\"right\">") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
            + QStringLiteral("</p><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    // Figures stand on the right as on screen: a column's alignment is its header's.
    QVector<bool> right(model.columnCount());
    for (int column = 0; column < model.columnCount(); ++column) {
        // A header without an alignment gives 0 and its column stays on the left.
        right[column] = model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
        html += (right[column] ? QStringLiteral("<th align=\"right\">") : QStringLiteral("<th>"))
                + model.headerData(column, Qt::Horizontal).toString().toHtmlEscaped() + QStringLiteral("</th>");
    }
    html += QStringLiteral("</tr>");
    for (int row = 0; row < model.rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (int column = 0; column < model.columnCount(); ++column)
            html += (right[column] ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>"))
                    + model.index(row, column).data().toString().toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return html;
}

void TReportMan::Init(IDataModuleIntf *, TGlobalConst *globalConst)
{
    m_globalConst = globalConst;
}

bool TReportMan::PrintModel(QAbstractItemModel *model, const QString &title, QWidget *parent)
{
    if (!model)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    QTextDocument document;
    LayOut(document, *model, title, printer);
    // Before Init has supplied settings, the preview is shown. Preview takes precedence:
    // DefaultPrinter matters only without it.
    const bool preview = m_globalConst ? m_globalConst->PrintPreview : true;
    const bool defaultPrinter = m_globalConst && m_globalConst->DefaultPrinter;
    if (preview) {
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowTitle(title);
        // The preview may ask for painting repeatedly, for instance after a change of page setup.
        // The document is captured by reference and must outlive the dialog.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&](QPrinter *target) { document.print(target); });
        return dialog.exec() == QDialog::Accepted;
    }
    // With DefaultPrinter set no dialog appears, and the job goes to the printer QPrinter picked
    // when constructed.
    if (!defaultPrinter) {
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    document.print(&printer);
    return true;
}

bool TReportMan::ExportModelPdf(QAbstractItemModel *model, const QString &title, const QString &pdfPath)
{
    if (!model || pdfPath.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // Format and file are set before LayOut, so that the page is measured for the PDF output.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    QTextDocument document;
    LayOut(document, *model, title, printer);
    document.print(&printer);
    // Printing returns no result, so success is judged by the printer's state and a file that is
    // not empty; a missing file has size 0.
    return printer.printerState() != QPrinter::Error && QFileInfo(pdfPath).size() > 0;
}

VARNHOLT_MODULE_EXPORT void InitReportMan(QApplication *, IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    Instance().Init(dataModule, globalConst);
}

VARNHOLT_MODULE_EXPORT IReportManIntf *QueryInterFace()
{
    return &Instance();
}
