/*
 * Builds the dispatch sheet as one HTML string. esc escapes text and turns line breaks into <br>,
 * cell and timeCell each make a label-and-value pair, and row wraps pairs in a table row. Html
 * stacks the application and dispatch rows, then one row per approval step, then the signature
 * line. Each row holds four columns, so a value spanning three fills the row beside its label.
 */
#include "DispatchSheet.h"

#include "Timestamps.h"

#include <QStringList>

namespace dispatchsheet {

namespace {

QString esc(const QString &text)
{
    // Escaping comes before the replacement, so the inserted <br> tags themselves are not escaped.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

QString cell(const QString &label, const QString &value, int span = 1)
{
    // With span 3, the label cell plus the value cell fill all four columns of the row.
    return QStringLiteral("<th>%1</th><td colspan=\"%2\">%3</td>").arg(esc(label)).arg(span).arg(esc(value));
}

// A time stays on one line.
QString timeCell(const QString &label, const QString &value)
{
    return QStringLiteral("<th>%1</th><td style=\"white-space:nowrap\">%2</td>").arg(esc(label), esc(value));
}

QString row(const QString &cells)
{
    return QLatin1String("<tr>") + cells + QLatin1String("</tr>");
}

} // namespace

QString Html(const ApplicationRecord &record, const QString &dispatcher)
{
    // A record without dispatch details reads an empty-constructed DispatchDetails. The car,
    // driver, phone and remark cells then come from it, and the approvals table shows only its
    // header.
    const DispatchDetails none;
    const DispatchDetails &d = record.dispatch ? *record.dispatch : none;
    // Every integer time on the sheet goes through FormatLocalTime.
    const auto t = [](int32_t s) { return timestamps::FormatLocalTime(s); };

    QString html = QStringLiteral("<html><head><style>"
                                  "body{font-size:11pt;} h1{font-size:20pt;text-align:center;margin:0;}"
                                  "h2{font-size:16pt;text-align:center;margin:4pt 0 12pt 0;}"
                                  "table{border-collapse:collapse;border-color:#000000;}"
                                  "th{background:#eeeeee;font-weight:bold;text-align:left;}"
                                  "</style></head><body>");
    html += QStringLiteral("<h1>%1</h1>").arg(esc(d.organisation));
    html += QStringLiteral("<h2>%1</h2>").arg(QString::fromUtf8(kTitle));
    html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"6\">");
    // appDate already arrives as text and is shown as it is, unlike the integer times formatted by
    // t.
    html += row(cell(QStringLiteral("申请编号"), QString::number(record.appid)) +
        timeCell(QStringLiteral("申请日期"), record.appDate));
    html += row(cell(QStringLiteral("申请人"), record.appUser) +
        cell(QStringLiteral("用车部门"), record.appdisMentName));
    html += row(cell(QStringLiteral("用车事由"), record.appCause, 3));
    html += row(cell(QStringLiteral("目的地"), record.appdestinationName) +
        cell(QStringLiteral("申请车型"), record.appcarTypeName));
    html += row(timeCell(QStringLiteral("申请用车时间"), t(record.appstartDate)) +
        timeCell(QStringLiteral("预计还车时间"), t(record.appendDate)));
    html += row(cell(QStringLiteral("随行人员"), record.appAccomUser, 3));
    html += row(cell(QStringLiteral("车牌号"), d.carNumber) + cell(QStringLiteral("司机"), d.driver));
    html += row(cell(QStringLiteral("司机电话"), d.telephone) + cell(QStringLiteral("调度员"), dispatcher));
    html += row(timeCell(QStringLiteral("派车时间"), t(d.date)) +
        cell(QStringLiteral("当前状态"), record.appstateName));
    html += row(cell(QStringLiteral("备注"), d.remark, 3));
    html += QStringLiteral("</table>");

    html += QStringLiteral(
        "<p><b>审批记录</b></p><table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"6\"><tr>"
        "<th>审批环节</th><th>审批人</th><th>审批结果</th><th>审批意见</th><th>审批时间</th></tr>");
    // One row per approval step, in stored order, with the time kept on one line like timeCell.
    for (const ApprovalStep &step : d.approvals) {
        html += QStringLiteral(
            "<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td style=\"white-space:nowrap\">%5</td></tr>")
                    .arg(esc(step.position), esc(step.approver), esc(step.decision), esc(step.remark),
                        esc(t(step.date)));
    }
    html += QStringLiteral("</table>");
    // Blank lines for the driver's signature and the return time, filled in by hand on paper.
    html += QStringLiteral("<p><br>司机签字：____________　　　　还车时间：____________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace dispatchsheet
