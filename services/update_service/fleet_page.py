"""The publisher's fleet page: versions in use, per release what the machines reported, and each
release's rollout share over time as a chart (inline SVG, no script)."""
import html
import time

import fleet_store

CHART_W, CHART_H, MARGIN = 640, 220, 40
COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b")


def esc(value):
    return html.escape(str(value), quote=True)


def stamp(at):
    return time.strftime("%Y-%m-%d %H:%M", time.localtime(at))


def versions_table(db):
    rows = "".join("<tr><td>%s</td><td>%s</td><td>%d</td></tr>" % (esc(soft), esc(ver or "?"), count)
                   for soft, ver, count in fleet_store.versions_in_use(db))
    return ("<h2>使用中的版本</h2><table id=\"versions\"><tr><th>软件</th><th>版本</th><th>报告数</th></tr>%s</table>"
            % (rows or "<tr><td colspan=3>尚无报告</td></tr>"))


def releases_table(db):
    rows = []
    for (soft, ver), entry in sorted(fleet_store.releases(db).items(), reverse=True):
        results = entry["results"]
        reasons = ", ".join("%s %s: %d" % (esc(result), esc(reason), count)
                            for (result, reason), count in sorted(entry["reasons"].items()))
        rows.append("<tr><td>%s</td><td>%s</td><td>%d</td><td>%d</td><td>%d</td><td>%d</td><td>%d</td><td>%s</td></tr>"
                    % (esc(soft), esc(ver), sum(results.values()), results["deferred"], results["installed"],
                       results["failed"], results["refused"], reasons))
    return ("<h2>各版本的推送结果</h2><table id=\"releases\"><tr><th>软件</th><th>版本</th><th>已提供</th><th>暂缓</th>"
            "<th>已安装</th><th>失败</th><th>拒绝</th><th>原因</th></tr>%s</table>"
            % ("".join(rows) or "<tr><td colspan=8>尚无发布</td></tr>"))


def rollout_chart(db, now):
    history = fleet_store.rollout_history(db)
    if not history:
        return "<h2>推送比例</h2><p>尚无发布</p>"
    start = min(points[0][0] for points in history.values())
    span = max(now - start, 1)
    x = lambda at: MARGIN + (at - start) * (CHART_W - 2 * MARGIN) / span
    y = lambda percent: CHART_H - MARGIN - percent * (CHART_H - 2 * MARGIN) / 100
    parts = ['<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#888"/>' % (MARGIN, y(0), CHART_W - MARGIN, y(0)),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#888"/>' % (MARGIN, y(0), MARGIN, y(100))]
    for percent in (0, 50, 100):
        parts.append('<text x="4" y="%d" font-size="11">%d%%</text>' % (y(percent) + 4, percent))
    parts.append('<text x="%d" y="%d" font-size="11">%s</text>' % (MARGIN, CHART_H - 12, esc(stamp(start))))
    parts.append('<text x="%d" y="%d" font-size="11" text-anchor="end">%s</text>'
                 % (CHART_W - MARGIN, CHART_H - 12, esc(stamp(now))))
    legend = []
    for index, ((soft, ver), points) in enumerate(sorted(history.items())):
        colour = COLOURS[index % len(COLOURS)]
        steps = []
        for n, (at, percent) in enumerate(points):
            if n:
                steps.append("%.1f,%.1f" % (x(at), y(points[n - 1][1])))
            steps.append("%.1f,%.1f" % (x(at), y(percent)))
        steps.append("%.1f,%.1f" % (x(now), y(points[-1][1])))
        parts.append('<polyline class="rollout" data-release="%s %s" fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                     % (esc(soft), esc(ver), colour, " ".join(steps)))
        legend.append('<span style="color:%s">■ %s %s：%d%%</span>' % (colour, esc(soft), esc(ver), points[-1][1]))
    return ('<h2>推送比例</h2><svg id="rollout" width="%d" height="%d" role="img" aria-label="推送比例随时间">%s</svg>'
            '<p>%s</p>' % (CHART_W, CHART_H, "".join(parts), " ".join(legend)))


def render(db, now=None):
    now = int(now or time.time())
    return ("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>升级推送概况</title>"
            "<style>body{font-family:sans-serif;margin:24px;color:#222}table{border-collapse:collapse;margin-bottom:16px}"
            "td,th{border:1px solid #ccc;padding:4px 10px;text-align:left}th{background:#eef2fb;white-space:nowrap}</style></head><body>"
            "<h1>升级推送概况</h1>%s%s%s<p>更新于 %s</p></body></html>"
            % (versions_table(db), releases_table(db), rollout_chart(db, now), esc(stamp(now))))
