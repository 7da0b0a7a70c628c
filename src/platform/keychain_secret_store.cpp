#include "platform/keychain_secret_store.h"

#include <memory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template<typename JobType> JobPtr<JobType> makeJob(const QString &service, const QString &name)
{
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

// Starts the job and waits for its end. The wait is set up before start() because a job
// that fails at once may finish inside start().
QCoro::Task<> run(QKeychain::Job *job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

[[noreturn]] void throwJobError(const QKeychain::Job &job)
{
    throw PlatformError(u"The system keychain is not available: "_s + job.errorString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{ }

QCoro::Task<std::optional<QString>> KeychainSecretStore::readSecret(QString name)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throwJobError(*job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecretStore::writeSecret(QString name, QString secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(secret);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throwJobError(*job);
}

QCoro::Task<> KeychainSecretStore::removeSecret(QString name)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    co_await run(job.get());
    // Removing what is not there leaves the keychain as asked.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwJobError(*job);
}

} // namespace kvn
