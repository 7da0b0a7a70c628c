package dev.korvane.testenv;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Runs one or several search nodes inside this JVM, each with its own HTTP and transport port on
 * 127.0.0.1, until the process is terminated. Knows nothing of the engine's classes: each engine
 * has a small main class that hands over an {@link Engine}, compiled against that engine alone
 * (the two engines' Lucene versions cannot share a classpath).
 *
 * <p>Arguments: {@code <home-dir> <cluster-name> <http-port,...> <transport-port,...>}; the
 * number of nodes is the number of HTTP ports given.
 */
final class Launcher {

    /** A node built but perhaps not started yet. */
    interface EmbeddedNode {
        void start() throws Exception;

        /** Stops the node and waits a little for it; best effort. */
        void close() throws Exception;
    }

    /** What differs between the engines. */
    interface Engine {
        /** The setting that names the nodes which may bootstrap the first cluster. */
        String initialManagerNodesSetting();

        /**
         * Builds a node from plain settings; values are strings, numbers, booleans or lists of
         * strings.
         */
        EmbeddedNode createNode(Map<String, Object> settings, String nodeName) throws Exception;
    }

    private Launcher() {
    }

    static void run(String[] args, Engine engine) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: <main class> <home-dir> <cluster-name> <http-ports> <transport-ports>");
            System.exit(2);
        }
        Path home = Path.of(args[0]).toAbsolutePath();
        String clusterName = args[1];
        List<Integer> httpPorts = parsePorts(args[2]);
        List<Integer> transportPorts = parsePorts(args[3]);
        if (httpPorts.size() != transportPorts.size() || httpPorts.isEmpty()) {
            System.err.println("need as many transport ports as HTTP ports");
            System.exit(2);
        }
        int count = httpPorts.size();

        List<String> names = new ArrayList<>();
        List<String> seeds = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            names.add("node-" + (i + 1));
            seeds.add("127.0.0.1:" + transportPorts.get(i));
        }

        List<EmbeddedNode> nodes = Collections.synchronizedList(new ArrayList<>());
        Runtime.getRuntime().addShutdownHook(new Thread(() -> closeAll(nodes), "testenv-shutdown"));

        // Built one after the other: OpenSearch's painless fills process-wide caches unguarded
        // while a node is built, so two nodes built at once can fail. Started side by side: with
        // several manager-eligible nodes each waits for the others to form the cluster.
        ExecutorService pool = Executors.newFixedThreadPool(count);
        List<Future<?>> starts = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            Path nodeHome = home.resolve(names.get(i));
            Map<String, Object> settings = new LinkedHashMap<>();
            settings.put("cluster.name", clusterName);
            settings.put("node.name", names.get(i));
            settings.put("path.home", nodeHome.toString());
            settings.put("path.data", nodeHome.resolve("data").toString());
            settings.put("path.logs", nodeHome.resolve("logs").toString());
            settings.put("network.host", "127.0.0.1");
            settings.put("http.port", httpPorts.get(i));
            settings.put("transport.port", transportPorts.get(i));
            settings.put("cluster.routing.allocation.disk.threshold_enabled", false);
            settings.put("indices.breaker.total.use_real_memory", false);
            if (count == 1) {
                settings.put("discovery.type", "single-node");
            } else {
                settings.put("discovery.seed_hosts", seeds);
                settings.put(engine.initialManagerNodesSetting(), names);
            }
            Files.createDirectories(nodeHome.resolve("config"));
            String nodeName = names.get(i);
            try {
                EmbeddedNode node = engine.createNode(settings, nodeName);
                nodes.add(node);
                starts.add(pool.submit(() -> {
                    node.start();
                    return null;
                }));
            } catch (Exception e) {
                System.err.println("building " + nodeName + " failed");
                e.printStackTrace();
                System.exit(1);
            }
        }
        try {
            for (Future<?> start : starts) {
                start.get();
            }
        } catch (Exception e) {
            System.err.println("node start-up failed");
            e.printStackTrace();
            System.exit(1);
        }
        pool.shutdown();
        System.out.println("testenv: " + count + " node(s) started, HTTP ports " + httpPorts);
        System.out.flush();
        Thread.currentThread().join();
    }

    private static List<Integer> parsePorts(String text) {
        List<Integer> ports = new ArrayList<>();
        for (String part : text.split(",")) {
            if (!part.isBlank()) {
                ports.add(Integer.parseInt(part.trim()));
            }
        }
        return ports;
    }

    private static void closeAll(List<EmbeddedNode> nodes) {
        List<EmbeddedNode> copy;
        synchronized (nodes) {
            copy = new ArrayList<>(nodes);
        }
        for (EmbeddedNode node : copy) {
            try {
                node.close();
            } catch (Exception e) {
                // best effort: the process is exiting anyway
            }
        }
    }
}
