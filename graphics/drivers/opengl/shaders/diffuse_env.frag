#version 110
uniform samplerCube envCubeMap;
uniform sampler2D diffMap;
uniform vec4 matColor;
uniform float fMixEnvDiff;
varying vec3 reflected;
varying vec3 normal;
varying vec3 toLight;
void main()
{
    float lit = 0.35 + 0.65 * max(dot(normalize(normal), normalize(toLight)), 0.0);
    vec4 diffuse = texture2D(diffMap, gl_TexCoord[0].xy) * matColor * lit;
    vec4 environment = textureCube(envCubeMap, reflected) * matColor;
    gl_FragColor = vec4(mix(diffuse.rgb, environment.rgb, fMixEnvDiff), matColor.a);
}
