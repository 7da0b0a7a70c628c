package dev.korvane.testenv;

import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import org.elasticsearch.cluster.service.ClusterService;
import org.elasticsearch.common.settings.Settings;
import org.elasticsearch.env.Environment;
import org.elasticsearch.node.InternalSettingsPreparer;
import org.elasticsearch.node.Node;
import org.elasticsearch.transport.Netty4Plugin;

/** Elasticsearch 7.17 nodes for {@link Launcher}. */
public final class ElasticsearchLauncher {

    /** A node that can share its JVM with other nodes. */
    static final class SharedJvmNode extends Node {
        SharedJvmNode(Environment environment) {
            // Elastic publishes no modules (painless, analysis-common) to Maven Central for 7.x.
            super(environment, List.of(Netty4Plugin.class), true);
        }

        // The stock listener stores node and cluster ids in process-wide set-once holders, so the
        // second node in the same JVM would fail; the ids are only used to decorate log lines.
        @Override
        protected void configureNodeAndClusterIdStateListener(ClusterService clusterService) {
        }
    }

    private ElasticsearchLauncher() {
    }

    public static void main(String[] args) throws Exception {
        // Netty would otherwise be asked to pin the processor count once per node, which fails
        // for the second node in the same JVM.
        System.setProperty("es.set.netty.runtime.available.processors", "false");
        Launcher.run(args, new Launcher.Engine() {
            @Override
            public String initialManagerNodesSetting() {
                return "cluster.initial_master_nodes";
            }

            @Override
            public Launcher.EmbeddedNode createNode(Map<String, Object> settings, String nodeName) {
                Settings.Builder builder = Settings.builder();
                settings.forEach((key, value) -> {
                    if (value instanceof List<?> list) {
                        builder.putList(key, list.stream().map(String::valueOf).toList());
                    } else {
                        builder.put(key, String.valueOf(value));
                    }
                });
                Environment env = InternalSettingsPreparer.prepareEnvironment(
                        builder.build(), Collections.emptyMap(), null, () -> nodeName);
                Node node = new SharedJvmNode(env);
                return new Launcher.EmbeddedNode() {
                    @Override
                    public void start() throws Exception {
                        node.start();
                    }

                    @Override
                    public void close() throws Exception {
                        node.close();
                        node.awaitClose(10, TimeUnit.SECONDS);
                    }
                };
            }
        });
    }
}
