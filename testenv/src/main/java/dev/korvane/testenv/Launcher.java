package dev.korvane.testenv;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

import org.elasticsearch.cluster.service.ClusterService;
import org.elasticsearch.common.settings.Settings;
import org.elasticsearch.env.Environment;
import org.elasticsearch.node.InternalSettingsPreparer;
import org.elasticsearch.node.Node;
import org.elasticsearch.transport.Netty4Plugin;

/**
 * Runs one or several search nodes inside this JVM, each with its own HTTP and transport port on
 * 127.0.0.1, until the process is terminated.
 *
 * <p>Usage: {@code Launcher <home-dir> <cluster-name> <http-port,...> <transport-port,...>}; the
 * number of nodes is the number of HTTP ports given.
 */
public final class Launcher {

    /** A node that can share its JVM with other nodes. */
    static final class EmbeddedNode extends Node {
        EmbeddedNode(Environment environment) {
            super(environment, List.of(Netty4Plugin.class), true);
        }

        // The stock listener stores node and cluster ids in process-wide set-once holders, so the
        // second node in the same JVM would fail; the ids are only used to decorate log lines.
        @Override
        protected void configureNodeAndClusterIdStateListener(ClusterService clusterService) {
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: Launcher <home-dir> <cluster-name> <http-ports> <transport-ports>");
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

        List<Node> nodes = Collections.synchronizedList(new ArrayList<>());
        Runtime.getRuntime().addShutdownHook(new Thread(() -> closeAll(nodes), "testenv-shutdown"));

        // Started side by side: with several master-eligible nodes each waits for the others to
        // form the cluster, and the start-up cost is dominated by per-node class loading anyway.
        ExecutorService pool = Executors.newFixedThreadPool(count);
        List<Future<?>> starts = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            Path nodeHome = home.resolve(names.get(i));
            Settings.Builder settings = Settings.builder()
                    .put("cluster.name", clusterName)
                    .put("node.name", names.get(i))
                    .put("path.home", nodeHome.toString())
                    .put("path.data", nodeHome.resolve("data").toString())
                    .put("path.logs", nodeHome.resolve("logs").toString())
                    .put("network.host", "127.0.0.1")
                    .put("http.port", httpPorts.get(i))
                    .put("transport.port", transportPorts.get(i))
                    .put("cluster.routing.allocation.disk.threshold_enabled", false)
                    .put("indices.breaker.total.use_real_memory", false);
            if (count == 1) {
                settings.put("discovery.type", "single-node");
            } else {
                settings.putList("discovery.seed_hosts", seeds);
                settings.putList("cluster.initial_master_nodes", names);
            }
            Files.createDirectories(nodeHome.resolve("config"));
            String nodeName = names.get(i);
            Settings built = settings.build();
            starts.add(pool.submit(() -> {
                Environment env = InternalSettingsPreparer.prepareEnvironment(
                        built, Collections.emptyMap(), null, () -> nodeName);
                Node node = new EmbeddedNode(env);
                nodes.add(node);
                node.start();
                return null;
            }));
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

    private static void closeAll(List<Node> nodes) {
        List<Node> copy;
        synchronized (nodes) {
            copy = new ArrayList<>(nodes);
        }
        for (Node node : copy) {
            try {
                node.close();
                node.awaitClose(10, TimeUnit.SECONDS);
            } catch (Exception e) {
                // best effort: the process is exiting anyway
            }
        }
    }
}
