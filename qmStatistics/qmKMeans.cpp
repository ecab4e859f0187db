/*
 * Groups weighted samples around a chosen number of means. The caller sets the sizes, then loads
 * samples, weights and starting means; cluster() alternates reclassify(), which fills sampleMap,
 * with updateClusterMean(), which reads it, until a pass changes nothing. clusters and samples are
 * arrays of views into clusterData and sampleData, so a change of size has to attach them again.
 * Sizes come first because attaching sets the values to 0.
 */
#include "qmStatistics/qmKMeans.h"

#include <algorithm>
#include <ostream>

qmKMeans::~qmKMeans() {
    delete[] clusterValid;
    delete[] clusters;
    delete[] clusterData;
    delete[] sampleMap;
    delete[] sampleWeights;
    delete[] samples;
    delete[] sampleData;
}

void qmKMeans::attachClusters() {
    delete[] clusterData;
    // The trailing () zeroes the block, so means set earlier are lost and must be given again.
    clusterData = new real[dimension * clusterCount]();
    for (int i = 0; i < clusterCount; ++i) clusters[i].set(dimension, clusterData + i * dimension);
}

// The sample values are discarded whenever the samples are re-attached; the
// block itself is kept while it is large enough, so reloading a sample set
// of the same size on a later frame does not touch the heap.
void qmKMeans::attachSamples() {
    const int size = dimension * sampleCount;
    if (size > sampleDataCapacity) {
        delete[] sampleData;
        sampleData = new real[size];
        sampleDataCapacity = size;
    }
    std::fill(sampleData, sampleData + size, real(0));
    for (int i = 0; i < sampleCount; ++i) samples[i].set(dimension, sampleData + i * dimension);
}

void qmKMeans::setDimension(int dim) {
    if (dim <= 0) return;
    dimension = dim;
    // Sizes may come in either order: whichever setter finds the other size known attaches the
    // views.
    if (clusterCount != 0) attachClusters();
    if (sampleCount != 0) attachSamples();
}

void qmKMeans::setClusterCount(int M) {
    if (M <= 0) return;
    clusterCount = M;
    delete[] clusters;
    delete[] clusterValid;
    clusters = new qmVectorRef[M];
    clusterValid = new int[M]();
    if (dimension != 0) attachClusters();
}

void qmKMeans::setSampleCount(int N) {
    if (N <= 0) return;
    // With the same N, the map and weights survive and only the sample values are reset.
    if (N != sampleCount) {
        if (N > sampleCapacity) {
            delete[] sampleMap;
            delete[] sampleWeights;
            delete[] samples;
            sampleMap = new int[N];
            sampleWeights = new real[N];
            samples = new qmVectorRef[N];
            sampleCapacity = N;
        }
        // What fresh arrays would hold.
        std::fill(sampleMap, sampleMap + N, -1);
        std::fill(sampleWeights, sampleWeights + N, real(0));
        // The views stay detached until attachSamples() points them into sampleData, which needs
        // the dimension.
        for (int i = 0; i < N; ++i) samples[i].set(0, nullptr);
        sampleCount = N;
    }
    if (dimension != 0) attachSamples();
}

void qmKMeans::setClusterMean(int i, const qmVectorRef& m) {
    if (configured() && i >= 0 && i < clusterCount) clusters[i].copy(m);
}

void qmKMeans::setSample(int i, const qmVectorRef& s) {
    if (!configured() || i < 0 || i >= sampleCount) return;
    samples[i].copy(s);
    // -1 matches no cluster index, so the next reclassify() counts this sample as changed.
    sampleMap[i] = -1;
}

void qmKMeans::setSampleWeight(int i, real w) {
    if (configured() && i >= 0 && i < sampleCount) sampleWeights[i] = w;
}

int qmKMeans::findClosestClass(qmVectorRef& s) {
    int best = 0;
    real bestDist = 0;
    for (int j = 0; j < clusterCount; ++j) {
        // |s - c_j|^2, summed in the order of getInnerProduct
        real d = 0;
        for (int e = 0; e < dimension; ++e) {
            const real diff = s[e] - clusters[j][e];
            d += diff * diff;
        }
        // j == 0 seeds the search, and the strict < keeps the lower index on a tie: distances 4,
        // 1, 1 give 1.
        if (j == 0 || d < bestDist) {
            best = j;
            bestDist = d;
        }
    }
    return best;
}

int qmKMeans::reclassify() {
    if (!configured()) return 0;
    int changes = 0;
    for (int i = 0; i < sampleCount; ++i) {
        const int j = findClosestClass(samples[i]);
        if (j != sampleMap[i]) ++changes;
        sampleMap[i] = j;
    }
    return changes;
}

void qmKMeans::updateClusterMean(int j) {
    if (!configured() || j < 0 || j >= clusterCount) return;
    // First pass: the total weight must be known before the old mean is overwritten, because with
    // w == 0 that mean is kept.
    real w = 0;
    int count = 0;
    for (int i = 0; i < sampleCount; ++i) {
        if (sampleMap[i] != j) continue;
        w += sampleWeights[i];
        ++count;
    }
    // Stored before the early return, so an empty cluster reports 0 samples even though its mean
    // stays.
    clusterValid[j] = count;
    // No samples or no weight: 1 / W does not exist, the mean stays put.
    if (count == 0 || w == 0) return;
    qmVectorRef& mean = clusters[j];
    mean.setConst(0);
    for (int i = 0; i < sampleCount; ++i)
        if (sampleMap[i] == j) mean.setScaleAddEq(sampleWeights[i], samples[i]);
    // Samples 0 and 4 with weights 1 and 3 sum to 12; times 1 / 4 this gives the mean 3.
    mean.setScaleEq(1 / w);
}

void qmKMeans::cluster() {
    if (!configured()) return;
    // With every sample unassigned, the first reclassify() returns sampleCount, so the means are
    // updated at least once.
    std::fill(sampleMap, sampleMap + sampleCount, -1);
    int changes = reclassify();
    while (changes != 0) {
        for (int j = 0; j < clusterCount; ++j) updateClusterMean(j);
        changes = reclassify();
    }
}

std::ostream& qmKMeans::printClassification(std::ostream& os) {
    for (int i = 0; i < sampleCount; ++i) os << sampleMap[i] << "  ";
    return os;
}

std::ostream& qmKMeans::print(std::ostream& os) {
    os << "qmKMeans:" << std::endl;
    os << "\tdim= " << dimension << std::endl;
    os << "\tNsamp= " << sampleCount << std::endl;
    // Vectors exist only once the dimension is known.
    const bool vectors = dimension > 0;
    for (int i = 0; i < sampleCount; ++i) {
        os << "\t\t[" << sampleMap[i] << "][" << sampleWeights[i] << "] ";
        if (vectors) os << samples[i];
        os << std::endl;
    }
    os << "\tNclus= " << clusterCount << std::endl;
    for (int j = 0; j < clusterCount; ++j) {
        os << "\t\t[" << j << "] ";
        if (vectors) os << clusters[j];
        os << std::endl;
    }
    return os;
}
