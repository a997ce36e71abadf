// The one password hashing library: what new hashes carry, which stored hashes still verify, and
// which of them are replaced at a good login.
#include <QtTest>

#include "HashRecipes.h"
#include "PasswordHash.h"

namespace {

// The text mixes ASCII with Chinese characters, so hashing and verifying must agree on an
// encoding; HashWithRecipe uses UTF-8.
const QString kPassword = QStringLiteral("Kasse-7 收银");
// The m field counts KiB: the default recipe's 19 * 1024 * 1024 bytes divided by 1024 gives 19456,
// and t=2 is its opsLimit.
const QString kCurrentPrefix = QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$");

} // namespace

class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void newHashesUseCurrentParameters();
    void storedHashes_data();
    void storedHashes();
    void malformedHashesNeverMatch_data();
    void malformedHashesNeverMatch();
};

void TestPasswordHash::newHashesUseCurrentParameters()
{
    const QString hash = HashPassword(kPassword);
    QVERIFY2(hash.startsWith(kCurrentPrefix), qPrintable(hash));
    QVERIFY(VerifyPassword(kPassword, hash));
    QVERIFY(!PasswordNeedsRehash(hash));
    QVERIFY(HashPassword(kPassword) != hash);   // a new salt every time
}

void TestPasswordHash::storedHashes_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("outdated");

    QTest::newRow("current parameters") << HashWithRecipe(kPassword, {}) << false;
    QTest::newRow("64 MiB interactive") << HashWithRecipe(kPassword, kInteractiveRecipe) << true;
    // Stronger than current still counts as outdated: 3 passes against 2 must be replaced, so the
    // parameters have to match exactly and not merely reach a minimum.
    QTest::newRow("more passes") << HashWithRecipe(kPassword, {crypto_pwhash_ALG_ARGON2ID13, 3, 19 * 1024 * 1024}) << true;
    QTest::newRow("less memory") << HashWithRecipe(kPassword, {crypto_pwhash_ALG_ARGON2ID13, 2, 12 * 1024 * 1024}) << true;
    QTest::newRow("argon2i") << HashWithRecipe(kPassword, {crypto_pwhash_ALG_ARGON2I13, 3, 19 * 1024 * 1024}) << true;
}

void TestPasswordHash::storedHashes()
{
    QFETCH(QString, hash);
    QFETCH(bool, outdated);
    // An empty text means libsodium refused the recipe, which would otherwise show up below as a
    // failed verification.
    QVERIFY(!hash.isEmpty());

    QVERIFY(VerifyPassword(kPassword, hash));
    QVERIFY(!VerifyPassword(kPassword + u'x', hash));
    QCOMPARE(PasswordNeedsRehash(hash), outdated);

    // Only a matching password brings a replacement, and only for an outdated hash.
    const TPasswordCheck good = CheckPassword(kPassword, hash);
    QVERIFY(good.matches);
    QCOMPARE(!good.newHash.isEmpty(), outdated);
    if (outdated) {
        QVERIFY2(good.newHash.startsWith(kCurrentPrefix), qPrintable(good.newHash));
        QVERIFY(VerifyPassword(kPassword, good.newHash));
    }
    // Differs from kPassword only in the case of its first letter, so a comparison that ignores
    // case would be caught here.
    const TPasswordCheck bad = CheckPassword(QStringLiteral("kasse-7 收银"), hash);
    QVERIFY(!bad.matches);
    QVERIFY(bad.newHash.isEmpty());
}

void TestPasswordHash::malformedHashesNeverMatch_data()
{
    QTest::addColumn<QString>("hash");
    QTest::newRow("empty") << QString();
    QTest::newRow("the password itself") << kPassword;
    QTest::newRow("parameters without salt and digest") << kCurrentPrefix;
    QTest::newRow("other scheme") << QStringLiteral("$2y$10$abcdefghijklmnopqrstuuJ0nJ7bE6S8qD8d2Qe1dTqfQ1KqfM2W");
    // The prefix has 31 characters, so the text has 231, well over the 128 bytes of
    // crypto_pwhash_STRBYTES.
    QTest::newRow("longer than any hash") << kCurrentPrefix + QString(200, u'A');
    // Parameters and salt stay intact and only the last 8 characters of the digest are gone, so a
    // check that stops before the digest's full length would fail here.
    QTest::newRow("digest cut short") << HashWithRecipe(kPassword, {}).chopped(8);
}

void TestPasswordHash::malformedHashesNeverMatch()
{
    QFETCH(QString, hash);
    QVERIFY(!VerifyPassword(kPassword, hash));
    const TPasswordCheck check = CheckPassword(kPassword, hash);
    QVERIFY(!check.matches);
    QVERIFY(check.newHash.isEmpty());
}

QTEST_GUILESS_MAIN(TestPasswordHash)
#include "tst_passwordhash.moc"
