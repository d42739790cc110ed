<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>host</name>
    <message>
        <source>设置文件 Settings.ini 不是普通文件，没有读取，正在使用默认设置。</source>
        <translation>The settings file Settings.ini is not a regular file; it was not read and the default settings are in use.</translation>
    </message>
    <message>
        <source>设置文件 Settings.ini 过大，没有读取，正在使用默认设置。</source>
        <translation>The settings file Settings.ini is too large; it was not read and the default settings are in use.</translation>
    </message>
    <message>
        <source>设置文件 Settings.ini 无法读取，正在使用默认设置。</source>
        <translation>The settings file Settings.ini cannot be read; the default settings are in use.</translation>
    </message>
    <message>
        <source>请填写反馈服务器的地址。</source>
        <translation>Enter the feedback server&apos;s address.</translation>
    </message>
    <message>
        <source>地址太长。</source>
        <translation>The address is too long.</translation>
    </message>
    <message>
        <source>不是有效的 IPv4 地址或主机名（例如 192.168.1.10 或 fish.example.org:7790）。</source>
        <translation>Not a valid IPv4 address or host name (for example 192.168.1.10 or fish.example.org:7790).</translation>
    </message>
    <message>
        <source>端口必须是 1 到 65535 之间的整数。</source>
        <translation>The port must be a whole number from 1 to 65535.</translation>
    </message>
    <message>
        <source>个性化推送已打开</source>
        <translation>Personalised suggestions are on</translation>
    </message>
    <message>
        <source>个性化推送已关闭</source>
        <translation>Personalised suggestions are off</translation>
    </message>
    <message>
        <source>无法保存设置：%1</source>
        <translation>Could not save the setting: %1</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>没有收到服务器的确认，反馈可能没有送达</source>
        <translation>The server did not confirm it; your feedback may not have arrived</translation>
    </message>
    <message>
        <source>未连接到反馈服务器，反馈没有发出</source>
        <translation>Not connected to the feedback server; your feedback was not sent</translation>
    </message>
    <message>
        <source>未连接到反馈服务器</source>
        <translation>Not connected to the feedback server</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>现在使用的反馈服务器：%1（可以在“设置”页更改）。</source>
        <translation>Feedback server in use: %1 (you can change it on the Settings tab).</translation>
    </message>
    <message>
        <source>已连接到 %1（%2）</source>
        <translation>Connected to %1 (%2)</translation>
    </message>
    <message>
        <source>已连接到 %1</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <source>反馈发送中</source>
        <translation>Sending your feedback</translation>
    </message>
    <message>
        <source>反馈发送失败，请稍后再试</source>
        <translation>Your feedback could not be sent; please try again later</translation>
    </message>
    <message>
        <source>反馈已成功发送</source>
        <translation>Your feedback was sent</translation>
    </message>
    <message>
        <source>Settings.ini 中保存的反馈服务器地址无效，正在使用默认地址。</source>
        <translation>The feedback server address stored in Settings.ini is not valid; the default address is in use.</translation>
    </message>
    <message>
        <source>留空时使用默认地址 %1。保存后，下次“重新连接”或启动时使用。</source>
        <translation>Left empty, the default address %1 is used. Once saved, it is used at the next &quot;Reconnect&quot; or start.</translation>
    </message>
    <message>
        <source>留空时使用默认地址 %1。</source>
        <translation>Left empty, the default address %1 is used.</translation>
    </message>
    <message>
        <source>端口省略时为 %1。保存后，下次“重新连接”或启动时使用。</source>
        <translation>Without a port, %1 is used. Once saved, it is used at the next &quot;Reconnect&quot; or start.</translation>
    </message>
    <message>
        <source>端口省略时为 %1。</source>
        <translation>Without a port, %1 is used.</translation>
    </message>
    <message>
        <source>已保存。下次“重新连接”或启动时连接到 %1。</source>
        <translation>Saved. The next &quot;Reconnect&quot; or start connects to %1.</translation>
    </message>
    <message>
        <source>渔获日志 — Creel</source>
        <translation>Creel — fishing catch log</translation>
    </message>
    <message>
        <source>欢迎使用渔获日志！使用前请阅读并同意隐私政策：你的渔获记录只保存在这台设备上。应用每次启动都会连接反馈服务器，服务器因此能看到这台设备的网络地址。你在“反馈”页提交的文字会连同发送时间和你的网络地址保存在服务器上。与服务器的连接没有加密。</source>
        <translation>Welcome to Creel! Please read and accept the privacy policy before you start: your catches are kept only on this device. Each time it starts, the app connects to the feedback server, which therefore sees this device&apos;s network address. What you send on the Feedback tab is kept on the server together with the time it was sent and your network address. The connection to the server is not encrypted.</translation>
    </message>
    <message>
        <source>1. 你记录的渔获（鱼名、重量和日期）只保存在这台设备的应用数据目录中，不会上传。
2. 应用每次启动都会连接反馈服务器，即使你不提交反馈。服务器因此能看到这台设备的网络地址。
3. 你在“反馈”页提交的文字会发送到反馈服务器，服务器保存每条反馈的文字、收到的时间和发送者的网络地址。
4. 与反馈服务器的连接没有加密：同一网络中的其他人可能看到你提交的文字。
5. 个性化推送的选择只在本次使用中显示，不会保存，也不会发送。
6. 删除应用的数据目录即可清除这台设备上的全部记录。</source>
        <translation>1. The catches you log (the fish, its weight and the date) are kept only in the app&apos;s data folder on this device and are never uploaded.
2. Each time it starts, the app connects to the feedback server, even when you send no feedback. The server therefore sees this device&apos;s network address.
3. What you send on the Feedback tab goes to the feedback server, which keeps the text of each feedback, the time it arrived and the sender&apos;s network address.
4. The connection to the feedback server is not encrypted: others on the same network may see what you send.
5. Your choice of personalised suggestions is shown only while the app runs; it is neither saved nor sent.
6. Deleting the app&apos;s data folder removes every record on this device.</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>我的</source>
        <translation>Me</translation>
    </message>
    <message>
        <source>我的渔获日志</source>
        <translation>My catch log</translation>
    </message>
    <message>
        <source>渔获日志</source>
        <translation>Catch log</translation>
    </message>
    <message>
        <source>欢迎回来</source>
        <translation>Welcome back</translation>
    </message>
    <message>
        <source>隐私</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>隐私政策</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>最近的渔获</source>
        <translation>Recent catches</translation>
    </message>
    <message>
        <source>这里列出最新的二十条记录，最新的在最上面。在“记一笔”里添加新的渔获。</source>
        <translation>The twenty latest catches, newest first. Add a new catch under &quot;Log a catch&quot;.</translation>
    </message>
    <message>
        <source>全部渔获</source>
        <translation>All catches</translation>
    </message>
    <message>
        <source>还没有渔获记录</source>
        <translation>No catches logged yet</translation>
    </message>
    <message>
        <source>还没有渔获记录。</source>
        <translation>No catches logged yet.</translation>
    </message>
    <message>
        <source>记一笔</source>
        <translation>Log a catch</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>钓点、天气、饵料……</source>
        <translation>Spot, weather, bait…</translation>
    </message>
    <message>
        <source>记录一条渔获</source>
        <translation>Log a catch</translation>
    </message>
    <message>
        <source>鱼名</source>
        <translation>Fish</translation>
    </message>
    <message>
        <source>例如：鲫鱼</source>
        <translation>e.g. crucian carp</translation>
    </message>
    <message>
        <source>重量（千克）</source>
        <translation>Weight (kg)</translation>
    </message>
    <message>
        <source>例如：1.5</source>
        <translation>e.g. 1.5</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存并再记一条</source>
        <translation>Save and log another</translation>
    </message>
    <message>
        <source>反馈服务器</source>
        <translation>Feedback server</translation>
    </message>
    <message>
        <source>IPv4 地址或主机名，可加“:端口”</source>
        <translation>IPv4 address or host name, optionally with &quot;:port&quot;</translation>
    </message>
    <message>
        <source>重新连接</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>个性化推送</source>
        <translation>Personalised suggestions</translation>
    </message>
    <message>
        <source>根据你的渔获记录推荐钓点和资讯。你可以随时打开或关闭。这里的选择只在本次使用中显示，不会保存，也不会发送；下次打开时会回到未选择。</source>
        <translation>Suggests fishing spots and news from your catches. You can turn it on or off at any time. The choice is shown only while the app runs; it is neither saved nor sent, and it is unset again next time.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>查看当前设置</source>
        <translation>Show the current setting</translation>
    </message>
    <message>
        <source>还没有选择个性化推送。</source>
        <translation>Personalised suggestions are not chosen yet.</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>意见反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>写下你的意见或建议……</source>
        <translation>Write your comments or suggestions…</translation>
    </message>
    <message>
        <source>恢复未送达的反馈</source>
        <translation>Restore the feedback that did not arrive</translation>
    </message>
    <message>
        <source>提交反馈</source>
        <translation>Send feedback</translation>
    </message>
    <message>
        <source>连接日志</source>
        <translation>Connection log</translation>
    </message>
    <message>
        <source>渔获</source>
        <translation>Catches</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>个人纪录</source>
        <translation>Personal records</translation>
    </message>
    <message>
        <source>最常钓到的鱼</source>
        <translation>Most caught fish</translation>
    </message>
    <message>
        <source>导出和导入</source>
        <translation>Export and import</translation>
    </message>
    <message>
        <source>把全部渔获导出为 CSV（表格软件可打开）或 JSON 文件；导入 CSV 时，文件里的渔获会添加在现有记录之后，已有的记录不会改动。</source>
        <translation>Export every catch as a CSV file (spreadsheets open it) or a JSON file. Importing a CSV file adds its catches after the existing ones; the existing ones stay as they are.</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>导出 JSON</source>
        <translation>Export JSON</translation>
    </message>
    <message>
        <source>导入 CSV</source>
        <translation>Import CSV</translation>
    </message>
    <message>
        <source>确认导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>最近删除</source>
        <translation>Recently deleted</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>清空回收站</source>
        <translation>Empty the bin</translation>
    </message>
    <message>
        <source>确认清空</source>
        <translation>Empty the bin</translation>
    </message>
    <message>
        <source>永久删除</source>
        <translation>Delete for good</translation>
    </message>
    <message>
        <source>统计：按月份、季节和年份看渔获</source>
        <translation>Statistics by month, season and year</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>‹ 上一年</source>
        <translation>‹ Previous year</translation>
    </message>
    <message>
        <source>上一个范围</source>
        <translation>Previous range</translation>
    </message>
    <message>
        <source>全部年份</source>
        <translation>All years</translation>
    </message>
    <message>
        <source>下一年 ›</source>
        <translation>Next year ›</translation>
    </message>
    <message>
        <source>下一个范围</source>
        <translation>Next range</translation>
    </message>
    <message>
        <source>按条数</source>
        <translation>By count</translation>
    </message>
    <message>
        <source>按重量</source>
        <translation>By weight</translation>
    </message>
    <message>
        <source>存为 PNG</source>
        <translation>Save as PNG</translation>
    </message>
    <message>
        <source>存为 SVG</source>
        <translation>Save as SVG</translation>
    </message>
    <message>
        <source>用户头像</source>
        <translation>User picture</translation>
    </message>
    <message>
        <source>按鱼名搜索</source>
        <translation>Search by fish</translation>
    </message>
    <message>
        <source>输入鱼名的一部分，例如：鲫</source>
        <translation>Part of a fish name, e.g. carp</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>渔获详情</source>
        <translation>Catch details</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>反馈状态</source>
        <translation>Feedback status</translation>
    </message>
    <message>
        <source>我已阅读并同意隐私政策</source>
        <translation>I have read and accept the privacy policy</translation>
    </message>
    <message>
        <source>请先勾选“我已阅读并同意隐私政策”。</source>
        <translation>Please tick &quot;I have read and accept the privacy policy&quot; first.</translation>
    </message>
    <message>
        <source>阅读全文</source>
        <translation>Read it all</translation>
    </message>
    <message>
        <source>同意并继续</source>
        <translation>Accept and continue</translation>
    </message>
    <message>
        <source>备份文件夹</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>每个新备份也复制一份到这个文件夹，例如同步软件管理的文件夹或存储卡。留空则只在这台设备上备份。</source>
        <translation>Each new backup is also copied into this folder, for example one a sync program looks after, or a memory card. Left empty, backups stay on this device only.</translation>
    </message>
    <message>
        <source>例如：/media/card/渔获备份</source>
        <translation>e.g. /media/card/catch-backups</translation>
    </message>
    <message>
        <source>备份与恢复</source>
        <translation>Backup and restore</translation>
    </message>
    <message>
        <source>每天第一次改动记录前，以及导入、恢复、清空回收站前，都会自动把整个记录文件原样备份一份（附校验值）。恢复前会先备份现在的记录，所以恢复也可以撤销。</source>
        <translation>Before the first change of each day, and before an import, a restore or emptying the bin, the whole catch file is backed up as it is (with a checksum). A restore first backs up the catches as they are now, so a restore can be undone too.</translation>
    </message>
    <message>
        <source>立即备份</source>
        <translation>Back up now</translation>
    </message>
    <message>
        <source>从备份导入</source>
        <translation>Import backup</translation>
    </message>
    <message>
        <source>撤销恢复</source>
        <translation>Undo the restore</translation>
    </message>
    <message>
        <source>确认恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>（没有鱼名）</source>
        <translation>(no fish name)</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>另一个程序正在使用这个文件</source>
        <translation>another program is using this file</translation>
    </message>
    <message>
        <source>这不是普通文件</source>
        <translation>this is not a regular file</translation>
    </message>
    <message>
        <source>找不到这个文件夹</source>
        <translation>this folder cannot be found</translation>
    </message>
    <message>
        <source>没有读写权限</source>
        <translation>no permission to read or write</translation>
    </message>
    <message>
        <source>存储空间不足</source>
        <translation>not enough storage space</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>无法读写文件</source>
        <translation>the file cannot be read or written</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>记录编号不够用了</source>
        <translation>no catch numbers are left</translation>
    </message>
    <message>
        <source>有不能保存的字符</source>
        <translation>it holds characters that cannot be saved</translation>
    </message>
    <message>
        <source>无法读写渔获记录</source>
        <translation>the catch log cannot be read or written</translation>
    </message>
    <message>
        <source>正在读取渔获记录…</source>
        <translation>Reading the catch log…</translation>
    </message>
    <message>
        <source>读取渔获记录失败：%1</source>
        <translation>Could not read the catch log: %1</translation>
    </message>
    <message>
        <source>还没有渔获记录。记下第一条之后，这里会显示你的个人纪录。</source>
        <translation>No catches logged yet. Once you log your first, your personal records show here.</translation>
    </message>
    <message numerus="yes">
        <source>共记录了 %n 条渔获</source>
        <translation>
            <numerusform>%Ln catch logged</numerusform>
            <numerusform>%Ln catches logged</numerusform>
        </translation>
    </message>
    <message>
        <source>第一条：%1</source>
        <translation>First: %1</translation>
    </message>
    <message>
        <source>最近一条：%1</source>
        <translation>Latest: %1</translation>
    </message>
    <message numerus="yes">
        <source>总重量：%1KG（%n 条）</source>
        <translation>
            <numerusform>Total weight: %1 kg (%Ln catch)</numerusform>
            <numerusform>Total weight: %1 kg (%Ln catches)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1%2</source>
        <translation>%1%2</translation>
    </message>
    <message numerus="yes">
        <source>，未记录重量：%n 条</source>
        <translation>
            <numerusform>, %Ln without a weight</numerusform>
            <numerusform>, %Ln without a weight</numerusform>
        </translation>
    </message>
    <message>
        <source>最重的一条：%1，%2KG</source>
        <translation>Heaviest: %1, %2 kg</translation>
    </message>
    <message>
        <source>最重的一条：%1，%2KG，%3</source>
        <translation>Heaviest: %1, %2 kg, %3</translation>
    </message>
    <message>
        <source>最重的一条：还没有记录重量的渔获</source>
        <translation>Heaviest: no catch with a weight yet</translation>
    </message>
    <message numerus="yes">
        <source>%1. %2：%n 条，最重 %3KG</source>
        <translation>
            <numerusform>%1. %2: %Ln catch, heaviest %3 kg</numerusform>
            <numerusform>%1. %2: %Ln catches, heaviest %3 kg</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1. %2：%n 条，未记录重量</source>
        <translation>
            <numerusform>%1. %2: %Ln catch, no weight</numerusform>
            <numerusform>%1. %2: %Ln catches, no weight</numerusform>
        </translation>
    </message>
    <message>
        <source>（没有名字）</source>
        <translation>(no name)</translation>
    </message>
    <message>
        <source>重量：没有记录</source>
        <translation>Weight: not recorded</translation>
    </message>
    <message>
        <source>重量：%1KG</source>
        <translation>Weight: %1 kg</translation>
    </message>
    <message>
        <source>日期：%1</source>
        <translation>Date: %1</translation>
    </message>
    <message>
        <source>备注：%1</source>
        <translation>Note: %1</translation>
    </message>
    <message>
        <source>第 %1 条记录</source>
        <translation>Catch no. %1</translation>
    </message>
    <message>
        <source>没有删除：这条渔获已在别处删除。</source>
        <translation>Not deleted: this catch was deleted elsewhere.</translation>
    </message>
    <message>
        <source>没有删除：这条渔获已在别处修改过。请返回后重新打开它。</source>
        <translation>Not deleted: this catch was changed elsewhere. Go back and open it again.</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Could not read: %1</translation>
    </message>
    <message>
        <source>读取失败。</source>
        <translation>Could not read the log.</translation>
    </message>
    <message numerus="yes">
        <source>共 %n 条记录，最新的在最上面。</source>
        <translation>
            <numerusform>%Ln catch, newest first.</numerusform>
            <numerusform>%Ln catches, newest first.</numerusform>
        </translation>
    </message>
    <message>
        <source>没有名字里含有“%1”的记录。</source>
        <translation>No catch has &quot;%1&quot; in its name.</translation>
    </message>
    <message numerus="yes">
        <source>名字里含有“%1”的记录有 %n 条。</source>
        <translation>
            <numerusform>%Ln catch has &quot;%1&quot; in its name.</numerusform>
            <numerusform>%Ln catches have &quot;%1&quot; in their names.</numerusform>
        </translation>
    </message>
    <message>
        <source>第 %1 / %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>打开</source>
        <comment>on, of a setting</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>off, of a setting</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>修改这条渔获</source>
        <translation>Edit this catch</translation>
    </message>
    <message>
        <source>保存修改</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>这不像一个重量（例如 1.5）。仍会原样保存。</source>
        <translation>This does not look like a weight (for example 1.5). It is saved as it is all the same.</translation>
    </message>
    <message>
        <source>重量不能是负数。仍会原样保存。</source>
        <translation>A weight cannot be negative. It is saved as it is all the same.</translation>
    </message>
    <message>
        <source>没有保存：这条渔获已在别处删除</source>
        <translation>Not saved: this catch was deleted elsewhere</translation>
    </message>
    <message>
        <source>没有保存：这条渔获已在别处改过</source>
        <translation>Not saved: this catch was changed elsewhere</translation>
    </message>
    <message>
        <source>记录里的日期：%1</source>
        <translation>Date in the log: %1</translation>
    </message>
    <message>
        <source>正在读取回收站…</source>
        <translation>Reading the bin…</translation>
    </message>
    <message>
        <source>无法读取回收站。</source>
        <translation>The bin cannot be read.</translation>
    </message>
    <message>
        <source>%1KG，%2，删除于 %3</source>
        <translation>%1 kg, %2, deleted %3</translation>
    </message>
    <message>
        <source>回收站是空的。删除的渔获会先放在这里，可以恢复。</source>
        <translation>The bin is empty. Deleted catches go here first and can be restored.</translation>
    </message>
    <message numerus="yes">
        <source>共 %n 条，最近删除的在最上面。</source>
        <translation>
            <numerusform>%Ln catch, the latest deleted first.</numerusform>
            <numerusform>%Ln catches, the latest deleted first.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>共 %n 条，这里列出最近删除的 %1 条。</source>
        <translation>
            <numerusform>%Ln catch; the %1 deleted last are listed here.</numerusform>
            <numerusform>%Ln catches; the %1 deleted last are listed here.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>要永久删除回收站里的 %n 条渔获吗？清空后不能恢复。</source>
        <translation>
            <numerusform>Delete the %Ln catch in the bin for good? It cannot be restored afterwards.</numerusform>
            <numerusform>Delete the %Ln catches in the bin for good? They cannot be restored afterwards.</numerusform>
        </translation>
    </message>
    <message>
        <source>你的渔获记录保存在这台设备上的文件 FishRecord.ini 里，它所在的文件夹是：
%1
隐私政策的同意记录保存在同一文件夹的 InitInfo.ini 里，备份保存在其中的 backups 文件夹里。</source>
        <translation>Your catches are kept on this device in the file FishRecord.ini, in the folder:
%1
Your acceptance of the privacy policy is kept in InitInfo.ini in the same folder, and the backups in its backups folder.</translation>
    </message>
    <message>
        <source>已删除「%1」</source>
        <translation>Deleted &quot;%1&quot;</translation>
    </message>
    <message>
        <source>已保存「%1」</source>
        <translation>Saved &quot;%1&quot;</translation>
    </message>
    <message>
        <source>无法导入：找不到或无法读取这个文件。</source>
        <translation>Cannot import: the file cannot be found or read.</translation>
    </message>
    <message>
        <source>无法导入：这不是普通文件。</source>
        <translation>Cannot import: this is not a regular file.</translation>
    </message>
    <message>
        <source>无法导入：文件超过 256 MB。</source>
        <translation>Cannot import: the file is larger than 256 MB.</translation>
    </message>
    <message>
        <source>无法导入：导入后渔获记录文件会超过 256 MB，超出能读取的大小。没有导入任何记录。</source>
        <translation>Cannot import: the catch log would grow past 256 MB, more than can be read. Nothing was imported.</translation>
    </message>
    <message>
        <source>第一行应为 number,name,date,weight</source>
        <translation>the first line should be number,name,date,weight</translation>
    </message>
    <message>
        <source>列数不对，每行应有 4 列</source>
        <translation>the number of columns is wrong (each line should have 4)</translation>
    </message>
    <message>
        <source>值里有换行</source>
        <translation>a value holds a line break</translation>
    </message>
    <message>
        <source>引号不成对</source>
        <translation>a quote is not closed</translation>
    </message>
    <message>
        <source>有不是 UTF-8 的文字</source>
        <translation>there is text that is not UTF-8</translation>
    </message>
    <message>
        <source>文件里没有渔获记录</source>
        <translation>the file holds no catches</translation>
    </message>
    <message>
        <source>无法导入：第 %1 行%2。没有导入任何记录。</source>
        <translation>Cannot import: on line %1, %2. Nothing was imported.</translation>
    </message>
    <message>
        <source>正在导出… %1</source>
        <translation>Exporting… %1</translation>
    </message>
    <message>
        <source>正在导入… %1</source>
        <translation>Importing… %1</translation>
    </message>
    <message>
        <source>导出失败：%1。</source>
        <translation>Export failed: %1.</translation>
    </message>
    <message>
        <source>导入失败：%1。</source>
        <translation>Import failed: %1.</translation>
    </message>
    <message>
        <source>正在导入或导出，请等它完成或取消之后再试。</source>
        <translation>An import or export is running; try again once it is done or cancelled.</translation>
    </message>
    <message>
        <source>已取消导出。</source>
        <translation>Export cancelled.</translation>
    </message>
    <message>
        <source>还没有渔获记录，没有可导出的内容。</source>
        <translation>There are no catches yet, so there is nothing to export.</translation>
    </message>
    <message>
        <source>导出失败：无法打开选择文件的窗口。</source>
        <translation>Export failed: the window for choosing a file cannot be opened.</translation>
    </message>
    <message>
        <source>导出为 JSON</source>
        <translation>Export as JSON</translation>
    </message>
    <message>
        <source>导出为 CSV</source>
        <translation>Export as CSV</translation>
    </message>
    <message>
        <source>渔获记录.json</source>
        <translation>catches.json</translation>
    </message>
    <message>
        <source>渔获记录.csv</source>
        <translation>catches.csv</translation>
    </message>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON files (*.json)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message numerus="yes">
        <source>已导出 %n 条记录到 %1</source>
        <translation>
            <numerusform>Exported %Ln catch to %1</numerusform>
            <numerusform>Exported %Ln catches to %1</numerusform>
        </translation>
    </message>
    <message>
        <source>已取消导出，没有写入文件。</source>
        <translation>Export cancelled; no file was written.</translation>
    </message>
    <message>
        <source>导入失败：无法打开选择文件的窗口。</source>
        <translation>Import failed: the window for choosing a file cannot be opened.</translation>
    </message>
    <message>
        <source>导入 CSV 文件</source>
        <translation>Import a CSV file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>已取消导入。</source>
        <translation>Import cancelled.</translation>
    </message>
    <message numerus="yes">
        <source>将在现有记录之后添加 %n 条渔获记录（来自 %1）。</source>
        <translation>
            <numerusform>Adds %Ln catch after the ones logged (from %1). </numerusform>
            <numerusform>Adds %Ln catches after the ones logged (from %1). </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>其中 %n 条的文字太长（鱼名、日期、重量超过 200 个字符，备注超过 1000 个字符），已截短。</source>
        <translation>
            <numerusform>The texts of %Ln of them were too long (a name, date or weight over 200 characters, a note over 1000) and were cut short. </numerusform>
            <numerusform>The texts of %Ln of them were too long (a name, date or weight over 200 characters, a note over 1000) and were cut short. </numerusform>
        </translation>
    </message>
    <message>
        <source>%1%2确定导入吗？</source>
        <translation>%1%2Import them?</translation>
    </message>
    <message>
        <source>导入失败：%1。没有导入任何记录。</source>
        <translation>Import failed: %1. Nothing was imported.</translation>
    </message>
    <message>
        <source>没有待导入的记录。</source>
        <translation>There are no catches waiting to be imported.</translation>
    </message>
    <message numerus="yes">
        <source>已导入 %n 条记录（第 %1 至 %2 号）。%3</source>
        <translation>
            <numerusform>Imported %Ln catch (number %1 to %2). %3</numerusform>
            <numerusform>Imported %Ln catches (numbers %1 to %2). %3</numerusform>
        </translation>
    </message>
    <message>
        <source>导入失败：%1。渔获记录没有改动。</source>
        <translation>Import failed: %1. The catch log was not changed.</translation>
    </message>
    <message>
        <source>已取消导入，没有添加任何记录。</source>
        <translation>Import cancelled; no catch was added.</translation>
    </message>
    <message>
        <source>请填写备份文件夹。</source>
        <translation>Enter a backup folder.</translation>
    </message>
    <message>
        <source>文件夹名太长。</source>
        <translation>The folder name is too long.</translation>
    </message>
    <message>
        <source>请填写完整的文件夹路径（以 / 开头）。</source>
        <translation>Enter the folder&apos;s whole path (starting with /).</translation>
    </message>
    <message>
        <source>这个文件夹不存在。</source>
        <translation>This folder does not exist.</translation>
    </message>
    <message>
        <source>无法使用这个文件夹。</source>
        <translation>This folder cannot be used.</translation>
    </message>
    <message>
        <source>这不是文件夹。</source>
        <translation>This is not a folder.</translation>
    </message>
    <message>
        <source>没有写入这个文件夹的权限。</source>
        <translation>There is no permission to write into this folder.</translation>
    </message>
    <message>
        <source>请选另一个文件夹：这是应用自己存放记录和备份的文件夹。</source>
        <translation>Choose another folder: this is where the app keeps its own catches and backups.</translation>
    </message>
    <message>
        <source>本机的备份已做好，但没能复制到备份文件夹：%1。</source>
        <translation>The backup on this device was made, but it could not be copied to the backup folder: %1.</translation>
    </message>
    <message>
        <source>自动备份失败：%1。</source>
        <translation>The automatic backup failed: %1.</translation>
    </message>
    <message>
        <source>无法读写备份</source>
        <translation>the backups cannot be read or written</translation>
    </message>
    <message>
        <source>正在备份… %1</source>
        <translation>Backing up… %1</translation>
    </message>
    <message>
        <source>正在比较… %1</source>
        <translation>Comparing… %1</translation>
    </message>
    <message>
        <source>正在撤销恢复… %1</source>
        <translation>Undoing the restore… %1</translation>
    </message>
    <message>
        <source>正在恢复… %1</source>
        <translation>Restoring… %1</translation>
    </message>
    <message>
        <source>已取消备份。</source>
        <translation>Backup cancelled.</translation>
    </message>
    <message>
        <source>已取消比较。</source>
        <translation>Comparison cancelled.</translation>
    </message>
    <message>
        <source>已取消撤销恢复。</source>
        <translation>Undoing the restore cancelled.</translation>
    </message>
    <message>
        <source>已取消恢复。</source>
        <translation>Restore cancelled.</translation>
    </message>
    <message>
        <source>每日备份</source>
        <translation>Daily backup</translation>
    </message>
    <message>
        <source>手动或操作前的备份</source>
        <translation>Manual or before a change</translation>
    </message>
    <message>
        <source>请等上一个操作完成。</source>
        <translation>Please wait until the last action is done.</translation>
    </message>
    <message>
        <source>正在读取备份… %1</source>
        <translation>Reading the backups… %1</translation>
    </message>
    <message>
        <source>无法读取备份：%1。</source>
        <translation>Cannot read the backups: %1.</translation>
    </message>
    <message numerus="yes">
        <source>%1 · %n 条渔获 · %2</source>
        <translation>
            <numerusform>%1 · %Ln catch · %2</numerusform>
            <numerusform>%1 · %Ln catches · %2</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 · 不能恢复：%2</source>
        <translation>%1 · cannot be restored: %2</translation>
    </message>
    <message>
        <source>还没有备份。每天第一次改动渔获记录前会自动备份，也可以现在就备份。</source>
        <translation>No backups yet. A backup is made before the first change of the catch log each day, or you can back up now.</translation>
    </message>
    <message numerus="yes">
        <source>共 %n 个备份，最新的在最上面。保留最近 14 个每日备份和 10 个手动或操作前的备份。</source>
        <translation>
            <numerusform>%Ln backup, newest first. The latest 14 daily backups and 10 manual or before-a-change backups are kept.</numerusform>
            <numerusform>%Ln backups, newest first. The latest 14 daily backups and 10 manual or before-a-change backups are kept.</numerusform>
        </translation>
    </message>
    <message>
        <source>还没有渔获记录，没有可备份的内容。</source>
        <translation>There are no catches yet, so there is nothing to back up.</translation>
    </message>
    <message>
        <source>已备份（%1）。%2</source>
        <translation>Backed up (%1). %2</translation>
    </message>
    <message>
        <source>备份失败：%1。</source>
        <translation>Backup failed: %1.</translation>
    </message>
    <message>
        <source>恢复 %1 的备份？恢复后有 %2 条渔获：比现在多 %3 条、少 %4 条。恢复前会先备份现在的记录，恢复后可以撤销。</source>
        <translation>Restore the backup of %1? Catches after the restore: %2 (%3 more and %4 fewer than now). The catches as they are now are backed up first, and the restore can be undone.</translation>
    </message>
    <message>
        <source>无法恢复：%1。</source>
        <translation>Cannot restore: %1.</translation>
    </message>
    <message numerus="yes">
        <source>现在有 %n 条渔获。</source>
        <translation>
            <numerusform>There is now %Ln catch. </numerusform>
            <numerusform>There are now %Ln catches. </numerusform>
        </translation>
    </message>
    <message>
        <source>已撤销恢复，记录回到了恢复前的样子：%1%2</source>
        <translation>Restore undone; the log is as it was before the restore: %1%2</translation>
    </message>
    <message>
        <source>已恢复 %1 的备份：%2%3</source>
        <translation>Restored the backup of %1: %2%3</translation>
    </message>
    <message>
        <source>撤销失败：%1。</source>
        <translation>Undo failed: %1.</translation>
    </message>
    <message>
        <source>恢复失败：%1。</source>
        <translation>Restore failed: %1.</translation>
    </message>
    <message>
        <source>渔获记录或备份 (*.ini);;所有文件 (*)</source>
        <translation>Catch logs or backups (*.ini);;All files (*)</translation>
    </message>
    <message>
        <source>%1 里的渔获都已在记录里，没有添加。%2</source>
        <translation>The catches in %1 are all in the log already; none was added. %2</translation>
    </message>
    <message numerus="yes">
        <source>已从 %1 导入 %n 条渔获（已在记录里的没有重复添加）。%2</source>
        <translation>
            <numerusform>Imported %Ln catch from %1 (those already in the log were not added again). %2</numerusform>
            <numerusform>Imported %Ln catches from %1 (those already in the log were not added again). %2</numerusform>
        </translation>
    </message>
    <message>
        <source>留空时只在这台设备上备份。</source>
        <translation>Left empty, backups are made on this device only.</translation>
    </message>
    <message>
        <source>每个新备份也会复制到这个文件夹。</source>
        <translation>Each new backup is also copied to this folder.</translation>
    </message>
    <message>
        <source>备份仍会在这台设备上进行。</source>
        <translation> Backups are still made on this device.</translation>
    </message>
    <message>
        <source>保存后生效。</source>
        <translation> Takes effect once saved.</translation>
    </message>
    <message>
        <source>无法保存设置：%1。</source>
        <translation>Could not save the setting: %1.</translation>
    </message>
    <message>
        <source>已保存。之后的每个备份也会复制到 %1。</source>
        <translation>Saved. From now on each backup is also copied to %1.</translation>
    </message>
    <message>
        <source>已保存。之后只在这台设备上备份。</source>
        <translation>Saved. From now on backups are made on this device only.</translation>
    </message>
    <message>
        <source>没有清空：%1请稍后再试。</source>
        <translation>Not emptied: %1 Please try again later.</translation>
    </message>
    <message>
        <source>另一个程序正在使用渔获记录文件</source>
        <translation>another program is using the catch log file</translation>
    </message>
    <message>
        <source>渔获记录文件不是普通文件</source>
        <translation>the catch log file is not a regular file</translation>
    </message>
    <message>
        <source>找不到保存文件夹</source>
        <translation>the save folder cannot be found</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>渔获记录文件太大</source>
        <translation>the catch log file is too large</translation>
    </message>
    <message>
        <source>无法读写渔获记录文件</source>
        <translation>the catch log file cannot be read or written</translation>
    </message>
    <message>
        <source>另一个程序正在使用渔获记录，请稍后再试</source>
        <translation>Another program is using the catch log; please try again later</translation>
    </message>
    <message>
        <source>记录编号已用完</source>
        <translation>the catch numbers are used up</translation>
    </message>
    <message>
        <source>鱼名或重量里有不能保存的字符</source>
        <translation>the fish name or the weight holds characters that cannot be saved</translation>
    </message>
    <message>
        <source>无法写入渔获记录</source>
        <translation>the catch log cannot be written</translation>
    </message>
    <message>
        <source>保存失败：%1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>保存失败：备注最多 1000 个字</source>
        <translation>Not saved: a note has at most 1000 characters</translation>
    </message>
    <message>
        <source>保存失败：备注不能分成几行，请写在一行里</source>
        <translation>Not saved: a note cannot span several lines; write it on one line</translation>
    </message>
    <message>
        <source>这条渔获已在别处删除</source>
        <translation>this catch was deleted elsewhere</translation>
    </message>
    <message>
        <source>这条渔获已在别处改过</source>
        <translation>this catch was changed elsewhere</translation>
    </message>
    <message>
        <source>回收站里已经没有这条渔获</source>
        <translation>this catch is no longer in the bin</translation>
    </message>
    <message>
        <source>回收站里的这条记录已损坏</source>
        <translation>this entry in the bin is damaged</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Could not delete</translation>
    </message>
    <message>
        <source>撤销失败</source>
        <translation>Could not undo</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Could not read</translation>
    </message>
    <message>
        <source>恢复失败</source>
        <translation>Could not restore</translation>
    </message>
    <message>
        <source>清空失败</source>
        <translation>Could not empty the bin</translation>
    </message>
    <message>
        <source>春季</source>
        <translation>Spring</translation>
    </message>
    <message>
        <source>夏季</source>
        <translation>Summer</translation>
    </message>
    <message>
        <source>秋季</source>
        <translation>Autumn</translation>
    </message>
    <message>
        <source>冬季</source>
        <translation>Winter</translation>
    </message>
    <message>
        <source>3–5 月</source>
        <translation>Mar–May</translation>
    </message>
    <message>
        <source>6–8 月</source>
        <translation>Jun–Aug</translation>
    </message>
    <message>
        <source>9–11 月</source>
        <translation>Sep–Nov</translation>
    </message>
    <message>
        <source>12、1、2 月</source>
        <translation>Dec–Feb</translation>
    </message>
    <message>
        <source>1月</source>
        <translation>Jan</translation>
    </message>
    <message>
        <source>2月</source>
        <translation>Feb</translation>
    </message>
    <message>
        <source>3月</source>
        <translation>Mar</translation>
    </message>
    <message>
        <source>4月</source>
        <translation>Apr</translation>
    </message>
    <message>
        <source>5月</source>
        <translation>May</translation>
    </message>
    <message>
        <source>6月</source>
        <translation>Jun</translation>
    </message>
    <message>
        <source>7月</source>
        <translation>Jul</translation>
    </message>
    <message>
        <source>8月</source>
        <translation>Aug</translation>
    </message>
    <message>
        <source>9月</source>
        <translation>Sep</translation>
    </message>
    <message>
        <source>10月</source>
        <translation>Oct</translation>
    </message>
    <message>
        <source>11月</source>
        <translation>Nov</translation>
    </message>
    <message>
        <source>12月</source>
        <translation>Dec</translation>
    </message>
    <message numerus="yes">
        <source>%n 条</source>
        <translation>
            <numerusform>%Ln catch</numerusform>
            <numerusform>%Ln catches</numerusform>
        </translation>
    </message>
    <message>
        <source>%1，未记录重量</source>
        <translation>%1, no weight recorded</translation>
    </message>
    <message>
        <source>%1，共 %2KG</source>
        <translation>%1, %2 kg in all</translation>
    </message>
    <message numerus="yes">
        <source>%1（%n 条有重量）</source>
        <translation>
            <numerusform>%1 (%Ln with a weight)</numerusform>
            <numerusform>%1 (%Ln with a weight)</numerusform>
        </translation>
    </message>
    <message>
        <source>（重量）</source>
        <translation> (weight)</translation>
    </message>
    <message>
        <source>（条数）</source>
        <translation> (catches)</translation>
    </message>
    <message>
        <source>KG</source>
        <translation>kg</translation>
    </message>
    <message>
        <source>条</source>
        <translation>catches</translation>
    </message>
    <message>
        <source>正在统计… %1%</source>
        <translation>Counting… %1%</translation>
    </message>
    <message>
        <source>%1 年</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>还没有渔获记录。记下几条之后，这里会按月份、季节和年份统计你的渔获。</source>
        <translation>No catches logged yet. Once you have logged a few, your catches are counted here by month, season and year.</translation>
    </message>
    <message>
        <source>只有 1 条渔获：%1</source>
        <translation>Only 1 catch: %1</translation>
    </message>
    <message>
        <source>%1，%2KG</source>
        <translation>%1, %2 kg</translation>
    </message>
    <message>
        <source>%1。多记几条之后，这里会显示图表。</source>
        <translation>%1. Once you log a few more, charts show here.</translation>
    </message>
    <message>
        <source>全部年份：%1</source>
        <translation>All years: %1</translation>
    </message>
    <message>
        <source>%1 年：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%1；钓鱼 %n 天。</source>
        <translation>
            <numerusform>%1; fished on %Ln day.</numerusform>
            <numerusform>%1; fished on %Ln days.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1日期不详：%2（不计入月份、季节、日子和年份）。</source>
        <translation>%1 Date unknown: %2 (not counted in the months, seasons, days and years).</translation>
    </message>
    <message>
        <source>这段时间没有记录重量的渔获</source>
        <translation>No catch with a weight in this time</translation>
    </message>
    <message>
        <source>这段时间没有能读出日期的渔获</source>
        <translation>No catch with a readable date in this time</translation>
    </message>
    <message>
        <source>每月渔获%1</source>
        <translation>Catches per month%1</translation>
    </message>
    <message>
        <source>每季渔获%1</source>
        <translation>Catches per season%1</translation>
    </message>
    <message>
        <source>%1（%2）：%3</source>
        <translation>%1 (%2): %3</translation>
    </message>
    <message>
        <source>最好的日子%1</source>
        <translation>Best days%1</translation>
    </message>
    <message>
        <source>重量分布（条数）</source>
        <translation>Spread of weights (catches)</translation>
    </message>
    <message>
        <source>%1KG：%2</source>
        <translation>%1 kg: %2</translation>
    </message>
    <message>
        <source>还没有记录重量的渔获</source>
        <translation>No catch with a weight yet</translation>
    </message>
    <message>
        <source>最常钓到的鱼（条数）</source>
        <translation>Fish caught most often (catches)</translation>
    </message>
    <message>
        <source>%1：%2，最重 %3KG</source>
        <translation>%1: %2, heaviest %3 kg</translation>
    </message>
    <message>
        <source>%1：%2，未记录重量</source>
        <translation>%1: %2, no weight recorded</translation>
    </message>
    <message>
        <source>这段时间没有渔获</source>
        <translation>No catches in this time</translation>
    </message>
    <message>
        <source>历年对比%1</source>
        <translation>Year by year%1</translation>
    </message>
    <message>
        <source>没有能读出日期的渔获</source>
        <translation>No catch with a readable date</translation>
    </message>
    <message>
        <source>这里不能保存图表。</source>
        <translation>Charts cannot be saved here.</translation>
    </message>
    <message>
        <source>保存图表</source>
        <translation>Save chart</translation>
    </message>
    <message>
        <source>SVG 图片 (*.svg)</source>
        <translation>SVG image (*.svg)</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>没有保存图表。</source>
        <translation>The chart was not saved.</translation>
    </message>
    <message>
        <source>保存图表失败：%1</source>
        <translation>Could not save the chart: %1</translation>
    </message>
    <message>
        <source>图表已保存到 %1</source>
        <translation>Chart saved to %1</translation>
    </message>
    <message>
        <source>恢复 %1 的备份</source>
        <translation>Restore the backup of %1</translation>
    </message>
    <message>
        <source>无法打开「%1」：%2</source>
        <translation>cannot open “%1”: %2</translation>
    </message>
    <message>
        <source>无法读取「%1」：%2</source>
        <translation>cannot read “%1”: %2</translation>
    </message>
    <message>
        <source>「%1」不是普通文件</source>
        <translation>“%1” is not a regular file</translation>
    </message>
    <message>
        <source>「%1」太大，无法读取</source>
        <translation>“%1” is too large to read</translation>
    </message>
    <message>
        <source>无法写入「%1」：%2</source>
        <translation>cannot write “%1”: %2</translation>
    </message>
    <message>
        <source>「%1」不是文件夹</source>
        <translation>“%1” is not a folder</translation>
    </message>
    <message>
        <source>无法创建文件夹「%1」：%2</source>
        <translation>cannot create the folder “%1”: %2</translation>
    </message>
    <message>
        <source>无法读取文件夹「%1」：%2</source>
        <translation>cannot read the folder “%1”: %2</translation>
    </message>
    <message>
        <source>备份「%1」缺少校验文件</source>
        <translation>the backup “%1” has no checksum file</translation>
    </message>
    <message>
        <source>备份「%1」的校验文件已损坏</source>
        <translation>the checksum file of the backup “%1” is damaged</translation>
    </message>
    <message>
        <source>备份「%1」来自更新版本的 Creel，无法读取</source>
        <translation>the backup “%1” comes from a newer version of Creel and cannot be read</translation>
    </message>
    <message>
        <source>备份「%1」已损坏（校验和不符）</source>
        <translation>the backup “%1” is damaged (its checksum does not match)</translation>
    </message>
    <message>
        <source>备份「%1」已不存在</source>
        <translation>the backup “%1” is no longer there</translation>
    </message>
    <message>
        <source>「%1」不存在</source>
        <translation>“%1” does not exist</translation>
    </message>
    <message>
        <source>备份文件夹「%1」无法使用：%2</source>
        <translation>the backup folder “%1” cannot be used: %2</translation>
    </message>
    <message>
        <source>备份文件夹「%1」不是文件夹</source>
        <translation>the backup folder “%1” is not a folder</translation>
    </message>
    <message>
        <source>无法恢复：%1</source>
        <translation>cannot restore: %1</translation>
    </message>
    <message>
        <source>无法恢复：临时文件丢失</source>
        <translation>cannot restore: the temporary file was lost</translation>
    </message>
    <message>
        <source>无法导入备份：%1</source>
        <translation>cannot import the backup: %1</translation>
    </message>
    <message>
        <source>已导入 1 条记录（第 %1 号）。%2</source>
        <translation>Imported 1 catch (number %1). %2</translation>
    </message>
</context>
</TS>
