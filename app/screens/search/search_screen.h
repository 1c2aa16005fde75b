// The search screen's state: the query, its debounce, the database search or provider scan, the
// ranking, the actor extension and the content chips, and the three sources of typed text.
#pragma once

#include "search_result.h"
#include "search_results_model.h"
#include "services/provider/xtream_service.h"
#include "services/remote/remote_command_router.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ClockTimer;
class QKeyEvent;

class SearchScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    // The screen item: the keyboard handler acts only while it is the navigator's top screen.
    Q_PROPERTY(QQuickItem* screenItem READ screen WRITE setScreen NOTIFY serviceChanged)
    Q_PROPERTY(bool tvLayout READ tvLayout WRITE setTvLayout NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(int type READ typeIndex NOTIFY changed)
    Q_PROPERTY(SearchResultsModel* results READ visibleModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The hits are the outcome of a search for the text now in the query: only then does an empty
    // list mean "No results"; before it, the search is pending or running.
    Q_PROPERTY(bool settled READ settled NOTIFY changed)
    Q_PROPERTY(bool hasDb READ hasDb NOTIFY changed)
    Q_PROPERTY(QString relaxedQuery READ relaxedQuery NOTIFY changed)
    Q_PROPERTY(QStringList hiddenCategories READ hiddenCategoryList NOTIFY changed)
    Q_PROPERTY(QStringList contentChips READ contentChips CONSTANT)
public:
    static constexpr int kDebounceMs = 350;
    static constexpr qint64 kPhysicalTypingMs = 3000;
    static constexpr int kActorThreshold = 8;
    static constexpr int kActorHits = 40;
    static constexpr int kScanCategories = 10;

    explicit SearchScreenState(QObject* parent = nullptr);
    ~SearchScreenState() override;

    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);
    QQuickItem* screen() const { return screen_.data(); }
    void setScreen(QQuickItem* screen);
    bool tvLayout() const { return tvLayout_; }
    void setTvLayout(bool tv);
    const QString& query() const { return query_; }
    SearchType type() const { return type_; }
    int typeIndex() const { return int(type_); }
    SearchResultsModel* visibleModel() { return &visible_; }
    const QList<SearchResult>& results() const { return results_; }
    const QList<SearchResult>& visibleResults() const { return visible_.results(); }
    bool loading() const { return loading_; }
    bool settled() const { return !loading_ && outcomeText_ && *outcomeText_ == query_; }
    bool hasDb() const { return hasDb_; }
    bool dbChecked() const { return dbChecked_; }
    const QString& relaxedQuery() const { return relaxedQuery_; }
    const QSet<QString>& hiddenCategories() const { return hiddenCategories_; }
    QStringList hiddenCategoryList() const;
    static QStringList contentChips();

    Q_INVOKABLE void initState(); // the database check, the rating preload, the keyboard and the remote
    Q_INVOKABLE void dispose();   // both removed, the pending search dropped

    // Every change of the query text: the search follows 350 ms after the last one.
    Q_INVOKABLE void editQuery(const QString& text);
    Q_INVOKABLE void selectType(int type); // a type chip: searches the current text at once
    Q_INVOKABLE void toggleContentFilter(const QString& name);
    Q_INVOKABLE void appendText(const QString& text); // the on-screen keyboard's keys
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void clearText();
    Q_INVOKABLE bool typingPhysically() const;
    Q_INVOKABLE void openHit(int index);
    Q_INVOKABLE void focusSearchContent();

    QCoro::Task<void> search(QString text);

    // A database row as a hit of its kind ("live", "movies", "series").
    static SearchResult hitFromRow(const QVariantMap& row, SearchType kind);

Q_SIGNALS:
    void serviceChanged();
    void changed();
    void queryChanged();
    // Focus to the first hit (true) or to the "All" chip (false).
    void focusContentRequested(bool firstResult);

private:
    void _acceptRemoteText(const QString& text);
    bool _handlePhysicalKey(const QKeyEvent& event);
    void _applyContentFilters();
    QCoro::Task<void> _onTap(SearchResult hit);
    // The one place a hit is opened.
    QCoro::Task<void> openResult(SearchResult hit);
    quint64 bump() { return ++generation_; }
    bool current(quint64 generation) const { return generation == generation_; }
    bool isTopScreen() const;
    void setQuery(const QString& text);
    // The outcome of a search for `text`.
    void setResults(QList<SearchResult> results, const QString& text);

    QCoro::Task<void> checkDb();
    QCoro::Task<void> preloadRatings();
    // The hits of one search and the shortened query that found them ("" for the whole one).
    struct Outcome {
        QList<SearchResult> hits;
        QString relaxedQuery;
    };
    QCoro::Task<Outcome> _searchDb(QString text, SearchType type, quint64 generation);
    // The hits of the first of `forms` that has any, and its index; -1 when none has.
    static QCoro::Task<std::pair<int, QList<SearchResult>>> _runDbSearch(QStringList forms, SearchType type);
    QCoro::Task<QList<SearchResult>> _searchByActor(QString text);
    QCoro::Task<QList<SearchResult>> _searchApi(QString text, SearchType type);
    const QString& actorKey(const QString& name);

    std::shared_ptr<XtreamService> service_;
    QPointer<QQuickItem> screen_;
    bool tvLayout_ = true;
    QString query_;
    SearchType type_ = SearchType::all;
    QList<SearchResult> results_;
    SearchResultsModel visible_;
    bool loading_ = false;
    std::optional<QString> outcomeText_; // the text whose search gave results_
    bool hasDb_ = false;
    bool dbChecked_ = false;
    // A search asked for before the database check answered runs once it has.
    std::optional<QString> waitingForDb_;
    ClockTimer* debounce_ = nullptr;
    QString debounceText_;
    qint64 lastPhysicalKeyMs_ = 0;
    QSet<QString> hiddenCategories_;
    QString relaxedQuery_;
    // Bumped by every search; an answer applies only under the generation it was started for.
    quint64 generation_ = 0;
    quint64 keyboardHandler_ = 0;
    RemoteCommandRouter::Scope remoteText_; // on the router of the root navigator while open
    bool started_ = false;
    // The actor match key of each catalogue name, made once per name for the screen's life.
    QHash<QString, QString> actorKeys_;
};
