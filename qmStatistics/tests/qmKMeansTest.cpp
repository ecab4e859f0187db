/*
 * Exercises a weighted k-means clusterer on small point sets worked out by hand and on seeded
 * random blobs. load() sets the sizes, then the samples, weights and initial means; cluster()
 * moves the means, and the tests read back the means, the cluster index of each sample and the
 * sample count of each cluster. A following reclassify() that returns 0 shows that the assignment
 * has settled. The remaining tests cover ignored calls, what survives a change of size, reuse of
 * storage and the print formats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "qmStatistics/qmKMeans.h"
#include "qmStatistics/tests/qmStatTestUtil.h"
#include "testsupport/AllocCount.h"

using qmtest::vec;

namespace {

// A point (u, v) and its weight w.
struct Sample {
    real u, v, w;
};

// A 2-D clusterer loaded with the samples and the initial means.
void load(qmKMeans& km, const std::vector<Sample>& samples,
          const std::vector<std::pair<real, real>>& means) {
    // A clusterer that already has a dimension keeps it.
    if (km.dimension == 0) km.setDimension(2);
    // The counts come before the values: the setters ignore an index outside the current count, so
    // values given earlier would be dropped without notice.
    km.setClusterCount(static_cast<int>(means.size()));
    km.setSampleCount(static_cast<int>(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        km.setSample(static_cast<int>(i), vec({samples[i].u, samples[i].v}));
        km.setSampleWeight(static_cast<int>(i), samples[i].w);
    }
    for (size_t j = 0; j < means.size(); ++j)
        km.setClusterMean(static_cast<int>(j), vec({means[j].first, means[j].second}));
}

std::vector<int> mapOf(const qmKMeans& km) {
    return std::vector<int>(km.sampleMap, km.sampleMap + km.sampleCount);
}

// Despite its name, clusterValid holds the number of samples in each cluster, not a flag.
std::vector<int> validOf(const qmKMeans& km) {
    return std::vector<int>(km.clusterValid, km.clusterValid + km.clusterCount);
}

}  // namespace

TEST(qmKMeans, TwoPairsSettleAfterOneUpdate) {
    qmKMeans km;
    load(km, {{0, 0, 1}, {1, 0, 1}, {10, 0, 1}, {11, 0, 1}}, {{0, 0}, {10, 0}});
    km.cluster();
    // The first pass assigns 0 and 1 to cluster 0, and 10 and 11 to cluster 1. The means move to
    // 0.5 and 10.5, both exact in binary, and no sample changes sides after that.
    EXPECT_TRUE(km.clusters[0] == vec({0.5f, 0}));
    EXPECT_TRUE(km.clusters[1] == vec({10.5f, 0}));
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(validOf(km), (std::vector<int>{2, 2}));
    EXPECT_EQ(km.reclassify(), 0);
}

TEST(qmKMeans, ReclassifyCountsChanges) {
    qmKMeans km;
    load(km, {{0, 0, 1}, {1, 0, 1}, {10, 0, 1}}, {{0, 0}, {10, 0}});
    EXPECT_EQ(km.reclassify(), 3);  // every sample starts unassigned
    EXPECT_EQ(km.reclassify(), 0);
    // Sample (1, 0) is now at distance 0 from cluster 1 and 1 from cluster 0. Sample (10, 0) is 9
    // from cluster 1 and 10 from cluster 0, so it stays.
    km.setClusterMean(1, vec({1, 0}));
    EXPECT_EQ(km.reclassify(), 1);  // (1, 0) moves to cluster 1
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 1, 1}));
}

TEST(qmKMeans, TiesGoToTheLowerIndex) {
    qmKMeans km;
    // All four means are at distance 5 from (5, 0).
    load(km, {{5, 0, 1}}, {{10, 0}, {0, 0}, {5, 5}, {5, -5}});
    qmVector between = vec({5, 0});
    EXPECT_EQ(km.findClosestClass(between), 0);
    // Cluster 0 is now 15 away. Clusters 1, 2 and 3 still tie at 5, and the lowest of them wins.
    km.setClusterMean(0, vec({20, 0}));
    EXPECT_EQ(km.findClosestClass(between), 1);
}

TEST(qmKMeans, MeansAreWeighted) {
    qmKMeans km;
    // The weighted mean is (3 * 0 + 1 * 4) / 4 = 1, where the mean already starts. Ignoring the
    // weights would move it to 2.
    load(km, {{0, 0, 3}, {4, 0, 1}}, {{1, 0}});
    km.cluster();
    EXPECT_TRUE(km.clusters[0] == vec({1, 0}));
    EXPECT_EQ(validOf(km), std::vector<int>{2});
}

// A cluster nobody is closest to keeps its mean: no 0 / 0, no NaN.
TEST(qmKMeans, ClusterWithoutSamplesKeepsItsMean) {
    qmKMeans km;
    load(km, {{0, 0, 1}, {1, 0, 1}, {10, 0, 1}, {11, 0, 1}}, {{0, 0}, {10, 0}, {100, 100}});
    km.cluster();
    EXPECT_TRUE(km.clusters[2] == vec({100, 100}));
    // A count of 0 marks the cluster whose mean was not updated for lack of samples.
    EXPECT_EQ(validOf(km), (std::vector<int>{2, 2, 0}));
    EXPECT_TRUE(km.clusters[0] == vec({0.5f, 0}));
    EXPECT_TRUE(km.clusters[1] == vec({10.5f, 0}));
}

TEST(qmKMeans, ClusterWithZeroWeightKeepsItsMean) {
    qmKMeans km;
    load(km, {{0, 0, 1}, {10, 0, 0}, {11, 0, 0}}, {{0, 0}, {9, 0}});
    km.cluster();
    EXPECT_TRUE(km.clusters[1] == vec({9, 0}));
    // Samples are counted whatever their weight. A count above 0 therefore does not prove that the
    // mean was recomputed: here two samples of weight 0 leave it at (9, 0).
    EXPECT_EQ(validOf(km), (std::vector<int>{1, 2}));
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 1, 1}));
}

// Three weighted blobs, as the tracker splits head and hands: at the end
// every sample sits at its nearest mean and every non-empty mean is the
// weighted mean of its samples.
class qmKMeansRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(qmKMeansRandom, ConvergesToAFixedPoint) {
    std::mt19937 rng(GetParam());
    std::normal_distribution<double> spread(0, 8);
    // The lower bound of 0.1 keeps the total weight of a non-empty cluster above zero, so the
    // divisions below are defined.
    std::uniform_real_distribution<double> weight(0.1, 2);
    // The closest centres are about 156 apart, so the halfway line is nearly ten standard
    // deviations of 8 from either one, and the blobs do not mix.
    const double centres[3][2] = {{160, 60}, {60, 180}, {260, 180}};
    std::vector<Sample> samples;
    for (int i = 0; i < 90; ++i) {
        // Taking the centres in turn gives 30 samples per blob and puts samples 0, 1 and 2 in
        // three different blobs, which the initial means rely on.
        const double* c = centres[i % 3];
        samples.push_back({static_cast<real>(c[0] + spread(rng)),
                           static_cast<real>(c[1] + spread(rng)), static_cast<real>(weight(rng))});
    }
    // Initial means on one sample of each blob, as the seed regions give.
    qmKMeans km;
    load(
        km, samples,
        {{samples[0].u, samples[0].v}, {samples[1].u, samples[1].v}, {samples[2].u, samples[2].v}});
    km.cluster();

    // No change here also means that the map checked below is the one cluster() left behind.
    EXPECT_EQ(km.reclassify(), 0);
    for (int i = 0; i < km.sampleCount; ++i)
        EXPECT_EQ(km.sampleMap[i], km.findClosestClass(km.samples[i]));
    int total = 0;
    for (int j = 0; j < 3; ++j) {
        double w = 0, su = 0, sv = 0;
        int count = 0;
        for (int i = 0; i < km.sampleCount; ++i) {
            if (km.sampleMap[i] != j) continue;
            w += km.sampleWeights[i];
            su += km.sampleWeights[i] * km.samples[i][0];
            sv += km.sampleWeights[i] * km.samples[i][1];
            ++count;
        }
        total += count;
        // An empty cluster keeps its old mean, and there is no weighted mean to compare it with.
        if (count == 0) continue;
        EXPECT_NEAR(su / w, km.clusters[j][0], 1e-3);
        EXPECT_NEAR(sv / w, km.clusters[j][1], 1e-3);
    }
    // Reaching 90 shows that no sample was left unassigned at -1.
    EXPECT_EQ(total, 90);
    // Well separated blobs come out whole.
    std::vector<int> valid = validOf(km);
    std::sort(valid.begin(), valid.end());
    EXPECT_EQ(valid, (std::vector<int>{30, 30, 30}));
}

INSTANTIATE_TEST_SUITE_P(Seeds, qmKMeansRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u));

TEST(qmKMeans, SettersIgnoreOutOfRangeAndUnconfiguredCalls) {
    // Without a dimension or counts there are no arrays to write to, so each of these calls must
    // return without effect.
    qmKMeans fresh;
    fresh.setSample(0, vec({1, 2}));
    fresh.setSampleWeight(0, 1);
    fresh.setClusterMean(0, vec({1, 2}));
    fresh.cluster();
    EXPECT_EQ(fresh.reclassify(), 0);
    EXPECT_EQ(fresh.sampleMap, nullptr);
    // Sizes of zero or less are ignored.
    fresh.setDimension(0);
    fresh.setClusterCount(-1);
    fresh.setSampleCount(0);
    EXPECT_EQ(fresh.dimension, 0);
    EXPECT_EQ(fresh.clusterCount, 0);
    EXPECT_EQ(fresh.sampleCount, 0);

    qmKMeans km;
    load(km, {{1, 1, 1}, {2, 2, 1}}, {{0, 0}});
    // The valid indices are 0 and 1, so 2 and -1 lie just outside on either side.
    km.setSample(2, vec({9, 9}));
    km.setSample(-1, vec({9, 9}));
    km.setSampleWeight(2, 5);
    km.setClusterMean(1, vec({9, 9}));
    EXPECT_TRUE(km.samples[0] == vec({1, 1}));
    EXPECT_TRUE(km.samples[1] == vec({2, 2}));
    EXPECT_EQ(km.sampleWeights[1], 1);
    EXPECT_TRUE(km.clusters[0] == vec({0, 0}));
}

TEST(qmKMeans, SameSampleCountKeepsMapAndWeightsButNotSamples) {
    qmKMeans km;
    load(km, {{1, 1, 2}, {2, 2, 3}}, {{0, 0}});
    km.cluster();
    int* map = km.sampleMap;
    real* weights = km.sampleWeights;
    // Setting the same count is not a full reset: the samples go back to zero, while the old
    // weights and assignments stay until they are overwritten. A caller must load the samples
    // again.
    km.setSampleCount(2);
    EXPECT_EQ(km.sampleMap, map);
    EXPECT_EQ(km.sampleWeights, weights);
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 0}));
    EXPECT_EQ(km.sampleWeights[1], 3);
    EXPECT_TRUE(km.samples[0] == vec({0, 0}));  // sample values are gone
    EXPECT_TRUE(km.samples[1] == vec({0, 0}));

    km.setSampleCount(3);  // a new count: fresh, unassigned samples
    EXPECT_EQ(km.sampleCount, 3);
    EXPECT_EQ(mapOf(km), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(km.samples[2].elementCount, 2);
}

TEST(qmKMeans, DimensionAndCountsCanComeInAnyOrder) {
    qmKMeans km;
    km.setSampleCount(2);
    km.setClusterCount(2);
    EXPECT_EQ(km.samples[0].elementCount, 0);
    // Samples and means created before the dimension was known have no elements; this call gives
    // them their size.
    km.setDimension(3);
    EXPECT_EQ(km.samples[1].elementCount, 3);
    EXPECT_EQ(km.clusters[1].elementCount, 3);
    km.setSample(0, vec({0, 0, 0}));
    km.setSample(1, vec({4, 0, 0}));
    km.setSampleWeight(0, 1);
    km.setSampleWeight(1, 1);
    km.setClusterMean(0, vec({0, 0, 0}));
    km.setClusterMean(1, vec({5, 0, 0}));
    km.cluster();
    // Sample (4, 0, 0) is 1 from the mean at 5 and 4 from the mean at 0.
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 1}));
}

// Reloading a sample set of a size seen before, as on every re-initialisation.
TEST(qmKMeans, ReloadAndClusterAllocateNothing) {
    const std::vector<Sample> a = {{0, 0, 1}, {1, 0, 1}, {10, 0, 1}, {11, 0, 1}, {5, 9, 1}};
    const std::vector<Sample> b = {{0, 0, 1}, {1, 0, 1}, {10, 0, 1}};
    const std::vector<std::pair<real, real>> means = {{0, 0}, {10, 0}, {5, 9}};
    qmKMeans km;
    load(km, a, means);
    km.cluster();
    // Both vectors are built before counting starts and are refilled in place, so the test adds no
    // allocations of its own.
    qmVector s = vec({0, 0}), m = vec({0, 0});
    tl::AllocCount::Scope scope;
    // The smaller set comes first, so going back from 3 to 5 samples must reuse the storage of the
    // first load as well.
    for (const auto* set : {&b, &a}) {
        km.setSampleCount(static_cast<int>(set->size()));
        for (size_t i = 0; i < set->size(); ++i) {
            s[0] = (*set)[i].u;
            s[1] = (*set)[i].v;
            km.setSample(static_cast<int>(i), s);
            km.setSampleWeight(static_cast<int>(i), (*set)[i].w);
        }
        // cluster() has moved the means, so each run needs its starting means again.
        for (int j = 0; j < 3; ++j) {
            m[0] = means[j].first;
            m[1] = means[j].second;
            km.setClusterMean(j, m);
        }
        km.cluster();
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(mapOf(km), (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(qmKMeans, PrintFormats) {
    qmKMeans km;
    load(km, {{0, 0, 1}, {1, 0, 2.5f}}, {{0, 0}});
    km.cluster();
    std::ostringstream cls, all;
    EXPECT_EQ(&km.printClassification(cls), &cls);
    EXPECT_EQ(cls.str(), "0  0  ");
    EXPECT_EQ(&km.print(all), &all);
    // The second bracket is the sample's weight. The mean is (1 * 0 + 2.5 * 1) / 3.5 = 0.714286 at
    // the stream's default six digits.
    EXPECT_EQ(all.str(),
              "qmKMeans:\n\tdim= 2\n\tNsamp= 2\n"
              "\t\t[0][1]  0 0\n\t\t[0][2.5]  1 0\n"
              "\tNclus= 1\n\t\t[0]  0.714286 0\n");
}
