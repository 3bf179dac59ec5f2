// Scripted prompts: no window opens. Each prompt is appended to the log as a JSON line
// {"kind":...,"caption":...,"text":...,"answer":...} and answered by the next unused answer
// of its kind: the n-th prompt of a kind in the log takes the n-th answer line of that kind.
// The log is locked while a prompt reads and appends, so processes sharing one log take
// answers in turn.
#include "platform/ui/prompts/prompts.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarn::ui {
namespace {

QString jsonString(const QString& s) {
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QList<QJsonObject> jsonLines(const QByteArray& data) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : data.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            objects << doc.object();
    }
    return objects;
}

QByteArray readAll(int fd) {
    QByteArray data;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

class ScriptedPrompts : public PromptHandler {
public:
    ScriptedPrompts(QString log, QString answers)
        : log_(std::move(log)), answers_(std::move(answers)) {}

    QString ask(PromptRequest& request) override {
        const QString kind = promptKindName(request.kind);
        const int fd = ::open(QFile::encodeName(log_).constData(),
                              O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return request.defaultAnswer;
        ::flock(fd, LOCK_EX);
        int asked = 0;
        for (const QJsonObject& entry : jsonLines(readAll(fd))) {
            if (entry.value("kind").toString() == kind)
                ++asked;
        }
        QString answer = request.defaultAnswer;
        if (const std::optional<QString> scripted = scriptedAnswer(kind, asked))
            answer = acceptable(request, *scripted) ? *scripted : request.defaultAnswer;
        const QString line = QString("{\"kind\":%1,\"caption\":%2,\"text\":%3,\"answer\":%4}\n")
                                 .arg(jsonString(kind), jsonString(request.caption),
                                      jsonString(request.text), jsonString(answer));
        const QByteArray bytes = line.toUtf8();
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (!written)
            return request.defaultAnswer;
        if (request.kind == PromptKind::Print)
            printToFile(request, answer);
        return answer;
    }

private:
    // A print answer "path.pdf" (or "path.pdf;landscape") prints into that PDF file on US
    // Letter paper, portrait unless told otherwise.
    static void printToFile(PromptRequest& request, const QString& answer) {
        if (request.printer == nullptr)
            return;
        const QStringList parts = answer.split(';');
        if (!parts.front().endsWith(".pdf", Qt::CaseInsensitive))
            return;
        request.printer->setOutputFormat(QPrinter::PdfFormat);
        request.printer->setOutputFileName(parts.front());
        request.printer->setPageSize(QPageSize(QPageSize::Letter));
        const bool landscape =
            parts.size() > 1 && parts[1].trimmed().compare("landscape", Qt::CaseInsensitive) == 0;
        request.printer->setPageOrientation(landscape ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
    }

    // The `index`-th answer line of `kind`, if there is one.
    std::optional<QString> scriptedAnswer(const QString& kind, int index) const {
        if (answers_.isEmpty())
            return std::nullopt;
        QFile file(answers_);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        int seen = 0;
        for (const QJsonObject& entry : jsonLines(file.readAll())) {
            if (entry.value("kind").toString() != kind)
                continue;
            if (seen++ == index)
                return entry.value("answer").toVariant().toString();
        }
        return std::nullopt;
    }

    // A message answer must be one of the box's buttons.
    static bool acceptable(const PromptRequest& request, const QString& answer) {
        if (request.kind != PromptKind::Message)
            return true;
        for (const QString& choice : request.choices) {
            if (choice.compare(answer, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    QString log_;
    QString answers_;
};

} // namespace

std::shared_ptr<PromptHandler> scriptedPromptHandler(const QString& logPath,
                                                     const QString& answersPath) {
    return std::make_shared<ScriptedPrompts>(logPath, answersPath);
}

} // namespace zarn::ui
